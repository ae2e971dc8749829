/*
 * Turns volumes into labelled entries, finds an entry by the first letter of its label, and words
 * a volume's type for display. Entries keep the order of the volumes, so an index from
 * Drive_for_letter holds only for the list it was searched in.
 */
#include "mainwin/kestrel_drives.h"

#include <cctype>

#include "base/text/ui_text_ids.h"
#include "content/prototype.h"

std::vector<Drive_item> Drive_items(const std::vector<Volume_info>& volumes) {
    std::vector<Drive_item> items;
    for (const Volume_info& v : volumes) {
        Drive_item d;
        d.path = With_delimiter(v.mount_point);
        d.label = Volume_label_native(v.mount_point);
        if (d.label.Empty()) {
            // A mount the system no longer resolves (or a fixture): its last name.
            const std::string_view m = v.mount_point.View();
            // "/mnt/usb" gives "usb": the last slash is at 4, the name starts at 5. "/" needs its
            // own case, since the cut would leave it empty.
            d.label = m == "/" ? Str("/") : Str(m.substr(m.rfind('/') + 1));
        }
        d.type = Volume_type_of(v);
        items.push_back(d);
    }
    return items;
}

int64_t Drive_for_letter(const std::vector<Drive_item>& drives, char letter) {
    // The cast matters: tolower is undefined for negative values, which bytes above 0x7F can be.
    const int wanted = std::tolower(static_cast<unsigned char>(letter));
    for (size_t i = 0; i < drives.size(); ++i) {
        const std::string_view label = drives[i].label.View();
        if (!label.empty() && std::tolower(static_cast<unsigned char>(label[0])) == wanted)
            return static_cast<int64_t>(i);
    }
    return -1;
}

Str Drive_kind_text(int64_t type) {
    int64_t id = -1;
    switch (type) {
        case kDrive_removable: id = Ui_id("Kestrel", "Removable"); break;
        case kDrive_fixed: id = Ui_id("Kestrel", "HDD"); break;
        case kDrive_remote: id = Ui_id("Kestrel", "Network"); break;
        case kDrive_cdrom: id = Ui_id("Kestrel", "CD_DVD"); break;
        case kDrive_ramdisk: id = Ui_id("Kestrel", "RAM"); break;
        // Returns before the brackets are added, so an unknown type gives "" and not "[]".
        default: return Str();
    }
    return "[" + Ui_text(id) + "]";
}
