// C_Config: the one way the program keeps settings. A settings object names
// one registry key (a "section"); every read and write of a value goes to the
// registry at once, nothing is cached. The program's sections lie below
// "HKEY_CURRENT_USER\Software\" + root name; a key path that begins with
// "HKEY_" is a full path and is used as it stands.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/arrays.h"
#include "runtime/object.h"
#include "runtime/str.h"

struct Configuration_value;  // base/settings/native_configuration.h

KX_DECLARE(C_Config)

class C_Config : public QX9_object {
    KX_CLASS(C_Config)
public:
    int64_t Handle = -1;  // slot in the configuration table; -1: none (the null object)
    Str Root_name;
    int32_t Machine_flag = 0;  // 1: below "HKEY_LOCAL_MACHINE\" instead of the root name
    Str Key_path;
    bool Read_only = false;
    bool Create_flag = false;
    bool Missing_bool_default = false;

    C_Config() = default;
    // Fields as the open routines set them before Init runs (Make<C_Config>(...)).
    C_Config(const Str& root_name, int32_t machine, const Str& key_path, bool read_only)
        : Root_name(root_name), Machine_flag(machine), Key_path(key_path), Read_only(read_only) {}

    // New settings objects; they never fail and touch no key until a value is used.
    static Ref<C_Config> Open_read(const Str& root_name, bool machine, const Str& key_path);
    static Ref<C_Config> Open_write(const Str& root_name, bool machine, const Str& key_path);

    void Init() override;
    void Release_fields() override;

    Str Read_str(const Str& name);
    void Write_str(const Str& name, const Str& text);
    int64_t Read_int(const Str& name);          // the stored 32 bits, sign-extended
    void Write_int(const Str& name, int64_t v);  // the low 32 bits
    bool Read_bool(const Str& name);
    void Write_bool(const Str& name, bool v);
    double Read_real(const Str& name);          // "." decimal text; 0.0 when missing
    void Write_real(const Str& name, double v);
    bool Has_value(const Str& name);
    void Value_names(DynAStr& names);  // in the order first written
    // Every value of the section in one read (see Configuration_values).
    void Read_values(std::vector<Configuration_value>& out);
    void Delete_value(const Str& name);
    // Removes a subkey that has no subkeys of its own.
    void Delete_key(const Str& subkey);
    // Frees the configuration slot; run by disposal.
    void Close();

private:
    Str Str_value(const Str& name, const Str& text, bool write);
    int64_t Int_value(const Str& name, int64_t v, bool write);
    bool Bool_value(const Str& name, bool v, bool write);
    double Real_value(const Str& name, double v, bool write);
    int32_t Slot() const;
};
