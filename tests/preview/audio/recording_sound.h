// A media layer that records the command strings it is sent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/system/sound.h"

// Records the command strings; answers positions and lengths per file name
// (milliseconds), as the media layer would.
class Recording_sound : public Sound_backend {
public:
    std::vector<std::string> sent;
    std::map<std::string, int64_t> position, length;

    Str Send(std::string_view command) override {
        sent.emplace_back(command);
        Mci_parsed p;
        if (!Mci_parse(command, p) || p.verb != "status") return Str();
        const std::string what = p.words.Get(0).Text();
        const std::string& name = p.name.Text();
        if (what == "position") return Str(std::to_string(position.count(name) ? position[name] : 0));
        if (what == "length") return Str(std::to_string(length.count(name) ? length[name] : 100000));
        if (what == "volume") return Str("1000");
        return Str();
    }
    void Tone(uint32_t, uint32_t) override {}
    // The commands sent since the last call, with their verbs and names only.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (const std::string& s : sent) {
            Mci_parsed p;
            if (Mci_parse(s, p) && p.verb != "set" && p.verb != "status") out.push_back(p.verb.Text() + " " + p.name.Text());
        }
        sent.clear();
        return out;
    }
    bool Sent_to(const std::string& name) const {
        for (const std::string& s : sent) {
            Mci_parsed p;
            if (Mci_parse(s, p) && p.name.Text() == name) return true;
        }
        return false;
    }
};
