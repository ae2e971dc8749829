/*
 * Each settings object owns one slot number in the native handle table. Init registers it from the
 * fields the constructor set, and the reads and writes pass it on to the Configuration_* routines.
 * Each value type has one private routine whose last argument chooses reading or writing. Real
 * numbers have no stored type of their own and travel as text through the string pair. After Close
 * the slot is -1: reads give defaults and writes do nothing.
 */
#include "base/settings/config.h"

#include <string_view>

#include "base/settings/native_configuration.h"
#include "base/text/numbers.h"
#include "runtime/exceptions.h"

KX_DEFINE(C_Config)

namespace {

// A real number from its stored text, read as Str_to_real reads numbers
// ("." whatever the locale); the texts Real_to_text writes for the
// infinities and NaN read back as those values.
double Real_from_text(std::string_view t) {
    // The match is exact, case included: "inf" goes on to Str_to_real.
    if (t == "NAN") return Real_nan();
    if (t == "INF") return Real_infinity();
    if (t == "-INF") return -Real_infinity();
    return Str_to_real(t);
}

}  // namespace

Ref<C_Config> C_Config::Open_read(const Str& root_name, bool machine, const Str& key_path) {
    return Make<C_Config>(root_name, machine ? 1 : 0, key_path, true);
}

Ref<C_Config> C_Config::Open_write(const Str& root_name, bool machine, const Str& key_path) {
    return Make<C_Config>(root_name, machine ? 1 : 0, key_path, false);
}

void C_Config::Init() {
    Create_flag = true;  // every open creates a missing key, reading or writing
    // The native call asks for `writable`, hence the negated Read_only.
    Handle = Configuration_open(Machine_flag, Key_path, Root_name, Create_flag, !Read_only);
}

void C_Config::Release_fields() {
    Close();
    QX9_object::Release_fields();
}

void C_Config::Close() {
    // Must come before Handle is reset, as Slot() is derived from it. A second Close skips the
    // call and so can't free a slot that another object has taken since.
    if (Handle >= 0) Configuration_close(Slot());
    Handle = -1;
    Root_name = Str();
    Key_path = Str();
}

// The null object's handle is -1, which names no slot: it never reaches
// another settings object's key.
int32_t C_Config::Slot() const { return Handle < 0 ? -1 : static_cast<int32_t>(Handle & 0xFFFFFFFF); }

Str C_Config::Str_value(const Str& name, const Str& text, bool write) {
    // A stored integer 65 gives "65" here; Configuration_str would give "A".
    if (!write) return Configuration_text(Slot(), name);
    Str out;
    Configuration_str(Slot(), name, text, out, write);
    return out;
}

int64_t C_Config::Int_value(const Str& name, int64_t v, bool write) {
    // Only the low 32 bits go through: 4294967295 is stored as -1 and reads back as -1.
    return Configuration_int(Slot(), name, static_cast<int32_t>(static_cast<uint32_t>(v)), write);
}

bool C_Config::Bool_value(const Str& name, bool v, bool write) {
    // Configuration_bool answers false for a missing value as for a stored 0, so presence is asked
    // first. A value of another type passes this test and reads as false.
    if (!write && !Has_value(name)) return Missing_bool_default;
    return Configuration_bool(Slot(), name, v, write);
}

double C_Config::Real_value(const Str& name, double v, bool write) {
    if (write) {
        Write_str(name, Real_to_text(v));
        return v;
    }
    return Real_from_text(Read_str(name).View());
}

Str C_Config::Read_str(const Str& name) { return Str_value(name, Str(), false); }
void C_Config::Write_str(const Str& name, const Str& text) { (void)Str_value(name, text, true); }
int64_t C_Config::Read_int(const Str& name) { return Int_value(name, 0, false); }
void C_Config::Write_int(const Str& name, int64_t v) { (void)Int_value(name, v, true); }
bool C_Config::Read_bool(const Str& name) { return Bool_value(name, false, false); }
void C_Config::Write_bool(const Str& name, bool v) { (void)Bool_value(name, v, true); }
double C_Config::Read_real(const Str& name) { return Real_value(name, 0.0, false); }
void C_Config::Write_real(const Str& name, double v) { (void)Real_value(name, v, true); }
bool C_Config::Has_value(const Str& name) { return Configuration_has_value(Slot(), name); }
void C_Config::Value_names(DynAStr& names) { Configuration_value_names(Slot(), names); }
void C_Config::Read_values(std::vector<Configuration_value>& out) { Configuration_values(Slot(), out); }
void C_Config::Delete_value(const Str& name) { Configuration_delete_value(Slot(), name); }
void C_Config::Delete_key(const Str& subkey) { Configuration_delete_key(Slot(), subkey); }
