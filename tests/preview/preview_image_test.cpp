// The previewer base and the image previewer: fitting, decoding on a worker,
// the reading rule, and errors passed on.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/system/os_calls.h"
#include "draw/bitmap.h"
#include "draw/canvas.h"
#include "gui/native/qx9_drawing.h"
#include "gui/native/testing/drawing_testing.h"
#include "preview/preview.h"
#include "tests/common/fault_plan.h"
#include "tests/common/gif_writer.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wait.h"
#include "tests/preview/waiting_writer.h"

// Drives the preview base and the image previewer directly and checks the pixels they leave on an
// in-memory sheet. A previewer is given a path; a paint or a Load starts a decode on a worker and
// returns, and a later call on the test's own thread takes the finished picture. Finish_decode
// joins that worker and makes such a call, which is how a test gets from Busy to a settled state.
// Slow and stuck files are played by fault plans that last for a scope, so the decode is brought
// to its end inside that scope.
KX_DECLARE(Throwing_preview)

class Throwing_preview : public C_Preview {
    KX_CLASS(Throwing_preview)
public:
    // Throws on every paint, so that Paint_logged has an exception to write to the error log and
    // pass on.
    void Paint(const Ref<C_Canvas>&, const St_rect&) override {  // null-safe
        KX_NULL_RETURN();
        throw std::runtime_error("paint broke");
    }
};
KX_DEFINE(Throwing_preview)

namespace {

// Masks off the alpha byte, so results compare with plain RRGGBB values. The coordinates are
// bitmap pixels, not canvas units.
uint32_t Rgb(const Ref<C_Bitmap>& b, int64_t x, int64_t y) {
    return C_QX9_drawing::Bitmap_pixel(b->Native_bitmap_id, x, y) & 0xFFFFFF;
}

// A white sheet to paint on, its canvas working in pixels.
struct Image_sheet {
    // Declared before the canvas because members are initialised in declaration order and the
    // canvas is taken from the bitmap.
    Ref<C_Bitmap> bitmap;
    Ref<C_Canvas> canvas;
    Image_sheet(int64_t w, int64_t h) : bitmap(C_Bitmap::Create_sized(w, h, 32)), canvas(bitmap->Canvas()) {
        // With the canvas in pixels, an area given to Paint and a point read back by Rgb share one
        // coordinate system.
        canvas->Unit = PIXELS;
        canvas->Fill_color = Color_value(0xFFFFFFFF);
        canvas->Clear();
    }
};

Ref<C_Preview_image> Image_previewer(const std::string& path) {
    Ref<C_Preview_image> p = Make<C_Preview_image>();
    p->Path = Str(path);
    return p;
}

// Waits for the decode under way, then lets the previewer take it.
void Finish_decode(const Ref<C_Preview_image>& p) {
    if (p->Busy) {
        DynAObj<C_Thread> one;
        one.Append(p->Loader_run);
        C_Thread::Wait_all(one);
    }
    // The worker has ended, so this call takes its result. Asking for 1 x 1 keeps it from starting
    // another decode: any picture is large enough for that area.
    p->Load(1, 1);
}

std::string Write_picture(const Temp_dir& dir, const std::string& name, const char* format, int w, int h) {
    const std::string path = dir / name;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and can't be
    // used in a function that returns one.
    EXPECT_TRUE(Testing_write_picture(Str(path), format, w, h)) << name;
    return path;
}

}  // namespace

TEST(Preview_base, Paints_nothing_answers_false_and_logs_a_paint_that_throws) {
    Image_sheet sheet(40, 20);
    Ref<C_Preview> base = Make<C_Preview>();
    base->Paint_logged(sheet.canvas, Rect_make(0, 0, 40, 20));
    EXPECT_EQ(Rgb(sheet.bitmap, 20, 10), 0xFFFFFFu);
    EXPECT_FALSE(base->Mouse_down(Point_make(1, 1), 1));
    EXPECT_FALSE(base->Mouse_move(Point_make(1, 1), 0));
    EXPECT_FALSE(base->Size_not_counted());

    // Emptied first so the text found below can come only from this paint, and emptied again
    // afterwards so the expected error doesn't linger in the log.
    Error_log_clear();
    Ref<C_Preview> broken = Make<Throwing_preview>();
    EXPECT_THROW(broken->Paint_logged(sheet.canvas, Rect_make(0, 0, 40, 20)), std::runtime_error);
    EXPECT_NE(Error_log_text().find("paint broke"), std::string::npos) << Error_log_text();
    Error_log_clear();
}

TEST(Preview_image, Fits_scaled_down_never_enlarged_and_centred) {
    // The scale is the smallest of 1, area width / picture width and area height / picture height.
    // For 4000 x 3000 in 512 x 256 the height decides: 256 / 3000 gives about 341.3 x 256, at x =
    // 85.3. For 100 x 50 the scale stays 1, and 206 = (512 - 100) / 2 and 103 = (256 - 50) / 2
    // centre it. An empty area gives an empty rectangle at its own corner.
    struct Case {
        double pw, ph;
        St_rect area;
        St_rect want;
    } const cases[] = {
        {4000, 3000, Rect_make(0, 0, 512, 256), Rect_make((512 - 4000 * 256.0 / 3000) / 2, 0, 4000 * 256.0 / 3000, 256)},
        {100, 50, Rect_make(10, 20, 512, 256), Rect_make(10 + 206, 20 + 103, 100, 50)},
        {1000, 100, Rect_make(0, 0, 500, 300), Rect_make(0, 125, 500, 50)},
        {100, 50, Rect_make(5, 5, 0, 0), Rect_make(5, 5, 0, 0)},
    };
    for (const Case& c : cases) {
        const St_rect r = Preview_fit(c.pw, c.ph, c.area);
        EXPECT_NEAR(r.x, c.want.x, 1e-9) << c.pw << "x" << c.ph;
        EXPECT_NEAR(r.y, c.want.y, 1e-9) << c.pw << "x" << c.ph;
        EXPECT_NEAR(r.width, c.want.width, 1e-9) << c.pw << "x" << c.ph;
        EXPECT_NEAR(r.height, c.want.height, 1e-9) << c.pw << "x" << c.ph;
    }
}

TEST(Preview_image, First_paint_starts_one_decode_and_the_poll_after_it_shows_the_picture) {
    Temp_dir dir;
    const Ref<C_Preview_image> p = Image_previewer(Write_picture(dir, "small.png", "png", 100, 50));
    Image_sheet sheet(512, 256);
    const St_rect area = Rect_make(0, 0, 512, 256);
    {
        // Every read is slow, so the decode is still running at the second paint.
        Fault_plan_scope slow({{kx_os::Call::Read, 1, 5, kx_os::Fault::Sleep, true, 150}});
        p->Paint(sheet.canvas, area);
        ASSERT_TRUE(p->Busy);
        EXPECT_FALSE(p->Has_picture);
        EXPECT_EQ(Rgb(sheet.bitmap, 290, 128), 0xFFFFFFu) << "nothing drawn before the picture is there";
        const Ref<C_Thread> first = p->Loader_run;
        p->Paint(sheet.canvas, area);
        // The same thread object after a second paint shows that a paint while Busy leaves the
        // running decode alone.
        EXPECT_EQ(p->Loader_run.Get(), first.Get()) << "no second worker while one runs";
        // Joined inside the scope, so the worker isn't still reading when the fault plan is taken
        // down.
        Finish_decode(p);
    }
    ASSERT_TRUE(p->Has_picture);
    EXPECT_FALSE(p->Busy);
    p->Paint(sheet.canvas, area);
    // Drawn 100 x 50 at (206, 103): the left half transparent, the right red.
    EXPECT_EQ(Rgb(sheet.bitmap, 290, 128), 0xFF0000u);
    // The picture covers x 206 to 306 and y 103 to 153, so this point lies just right of it and
    // the next one just above it; both must stay white.
    EXPECT_EQ(Rgb(sheet.bitmap, 310, 128), 0xFFFFFFu);
    EXPECT_EQ(Rgb(sheet.bitmap, 290, 100), 0xFFFFFFu);
    // A picture this much smaller than the area is decoded again at the next paint.
    EXPECT_TRUE(p->Busy);
    // Ends the second decode too, before the temporary folder holding its file is removed.
    Finish_decode(p);
}

TEST(Preview_image, A_stored_picture_is_kept_only_while_it_is_three_quarters_of_the_area) {
    // Three quarters of 600 x 300 is 450 x 225, which is just kept. 449 x 300 falls short in width
    // alone and 600 x 224 in height alone, so both sides have to reach the limit.
    struct Case {
        int64_t w, h;
        bool decode_again;
    } const cases[] = {{450, 225, false}, {512, 256, false}, {449, 300, true}, {600, 224, true}};
    Temp_dir dir;
    const std::string file = Write_picture(dir, "p.png", "png", 640, 320);
    for (const Case& c : cases) {
        const Ref<C_Preview_image> p = Image_previewer(file);
        // Put in place by hand, so that Load has a stored picture of an exact size to judge
        // without a decode having run.
        p->Picture = C_Bitmap::Create_sized(c.w, c.h, 32);
        p->Load(600, 300);
        EXPECT_EQ(p->Busy, c.decode_again) << c.w << "x" << c.h;
        Finish_decode(p);
        if (c.decode_again) {
            // 640 is the width of the file's picture, which none of the bitmaps set by hand has,
            // so the picture was replaced.
            EXPECT_EQ(p->Picture->Width, 640) << c.w << "x" << c.h;
        }
    }
}

TEST(Preview_image, Extensions_pick_their_decoder_whatever_their_case) {
    Temp_dir dir;
    kx_test::Gif_file gif;
    gif.width = 8;
    gif.height = 4;
    gif.global_table = {0xFF0000, 0x0000FF};
    kx_test::Gif_frame frame;
    frame.width = 8;
    frame.height = 4;
    // One table index for each of the 8 x 4 pixels, all pointing to the second colour.
    frame.indexes.assign(32, 1);
    gif.frames.push_back(frame);
    const kx_test::Bytes bytes = kx_test::Gif_write(gif);
    const std::string gif_path = dir.Write("X.GIF", std::string(bytes.begin(), bytes.end()));
    struct Case {
        std::string path;
        int64_t width;
        bool timed;  // GIF and WebP pictures leave Load_ms as it was
    } const cases[] = {
        {gif_path, 8, false},
        {Write_picture(dir, "x.WebP", "webp", 16, 8), 16, false},
        {Write_picture(dir, "y.BMP", "bmp", 24, 12), 24, true},
    };
    for (const Case& c : cases) {
        // A new previewer for each case, so Load_ms can't carry over from the one before.
        const Ref<C_Preview_image> p = Image_previewer(c.path);
        p->Load_default_size();
        Finish_decode(p);
        ASSERT_TRUE(p->Has_picture) << c.path;
        EXPECT_EQ(p->Picture->Width, c.width) << c.path;
        EXPECT_EQ(p->Load_ms > 0, c.timed) << c.path;
    }
}

TEST(Preview_image, No_area_missing_file_and_fifo_give_no_picture_and_no_read) {
    Temp_dir dir;
    Image_sheet sheet(64, 64);
    // A zero area decodes nothing and draws nothing; a later real area still does.
    const Ref<C_Preview_image> zero = Image_previewer(Write_picture(dir, "z.png", "png", 20, 20));
    zero->Paint(sheet.canvas, Rect_make(10, 10, 0, 0));
    EXPECT_FALSE(zero->Busy);
    zero->Load(64, 64);
    Finish_decode(zero);
    EXPECT_TRUE(zero->Has_picture);

    // Deleted before its decode: stays missing, nothing made.
    const std::string gone = Write_picture(dir, "gone.png", "png", 20, 20);
    const Ref<C_Preview_image> p = Image_previewer(gone);
    std::filesystem::remove(gone);
    p->Load(64, 64);
    Finish_decode(p);
    EXPECT_FALSE(p->Has_picture);
    // Has_picture is also false while a decode is pending; this flag shows that the load came to
    // an end and failed.
    EXPECT_TRUE(p->Load_failed);
    EXPECT_FALSE(std::filesystem::exists(gone));

    // A FIFO with a writer waiting: never opened, the writer's data intact.
    const std::string fifo = dir / "x.jpg";
    Waiting_writer writer(fifo, "intact");
    ASSERT_TRUE(writer.Made());
    // The name ends in .jpg, so the extension alone would let it through to a decoder; what keeps
    // it unread is that it isn't a regular file.
    const Ref<C_Preview_image> f = Image_previewer(fifo);
    f->Load(64, 64);
    Finish_decode(f);
    EXPECT_FALSE(f->Has_picture);
    EXPECT_EQ(writer.Read_back(), "intact");
}

TEST(Preview_image, A_slow_file_never_holds_the_caller) {
    Temp_dir dir;
    const Ref<C_Preview_image> p = Image_previewer(Write_picture(dir, "slow.png", "png", 300, 200));
    Image_sheet sheet(512, 256);
    // The file's opening is held, as on a hung mount: a paint that waited
    // for it would never return.
    Call_gate gate;
    Fault_plan_scope slow({gate.Hold(kx_os::Call::Open, 1, true, "slow.png")});
    const auto paint = [&] { p->Paint(sheet.canvas, Rect_make(0, 0, 512, 256)); };
    // Also stops if the picture arrives, so a read that slipped past the gate fails the checks
    // below instead of waiting for the time limit.
    ASSERT_TRUE(kx_test::Wait_until([&] { return gate.Held() > 0 || p->Has_picture; }, paint));
    for (int i = 0; i < 5; ++i) paint();
    EXPECT_GT(gate.Held(), 0) << "the file is read by the worker";
    EXPECT_FALSE(p->Has_picture);
    gate.Release();
    EXPECT_TRUE(kx_test::Wait_until([&] { return p->Has_picture; }, paint));
}

TEST(Preview_image, Dropped_mid_decode_it_leaves_the_worker_to_end_alone) {
    Temp_dir dir;
    Ref<C_Preview_image> p = Image_previewer(Write_picture(dir, "drop.png", "png", 300, 200));
    {
        Fault_plan_scope slow({{kx_os::Call::Read, 1, 5, kx_os::Fault::Sleep, true, 100}});
        p->Load(512, 256);
        ASSERT_TRUE(p->Busy);
        // Drops the previewer while its worker is still in the slowed reads; the worker must
        // finish without its owner.
        Ref_dispose_now(p);
        // The result isn't looked at here because the count is checked after the scope, where a
        // worker that never ended shows as a failure.
        kx_test::Wait_until([] { return C_Thread::Running_count() == 0; });
    }
    EXPECT_EQ(C_Thread::Running_count(), 0);
}
