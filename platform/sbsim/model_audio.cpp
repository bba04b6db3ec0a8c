// What the digital inputs carry: a looping 1 kHz tone or silence, per input, in the capture files
// the audio-input daemon's source reads ("/tmp/kvxalsasrc/<device>", 48 kHz 16-bit stereo). The
// source looks at its file again while it plays, so a change is heard within a second.
#include "platform/sbsim/sim_board_priv.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace sbsim {
namespace {

constexpr const char* kCaptureDir = "/tmp/kvxalsasrc";
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 8000.0;  // the line input's tone: a level of about 50

struct Input {
    const char* name;
    const char* device;
};
constexpr std::array<Input, 4> kInputs{{
    {"earc", "earc_in"},
    {"arc", "arc_in"},
    {"hdmi", "hdmi_in"},
    {"optical", "spdif_in"},
}};

// One second of the tone: a whole number of its periods, so that it loops without a click.
std::string toneSecond()
{
    std::string data;
    data.reserve(static_cast<size_t>(kRate) * kChannels * 2);
    for (int i = 0; i < kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(std::lround(kToneAmplitude * std::sin(2.0 * M_PI * kToneHz * t))));
        for (int c = 0; c < kChannels; ++c) {
            data += static_cast<char>(v & 0xFF);
            data += static_cast<char>(v >> 8);
        }
    }
    return data;
}

class Audio : public Model {
public:
    explicit Audio(Board& board) : board_(board) {}
    const char* name() const override { return "audio"; }
    const char* usage() const override
    {
        return "audio [earc|arc|hdmi|optical|all tone|silent]  what the digital inputs carry (1 kHz tone\n"
               "                                or silence); alone: each input's\n";
    }

    bool control(const Words& w, const Pusher&, std::string& out) override
    {
        if (w.size() == 1) {
            for (const Input& in : kInputs) {
                out += std::string(in.name) + " " + (access(file(in).c_str(), F_OK) == 0 ? "tone" : "silent") + "\n";
            }
            return true;
        }
        if (w.size() != 3 || (w[2] != "tone" && w[2] != "silent")) {
            out = "audio: usage: audio earc|arc|hdmi|optical|all tone|silent\n";
            return false;
        }
        bool any = false;
        for (const Input& in : kInputs) {
            if (w[1] != "all" && w[1] != in.name) {
                continue;
            }
            any = true;
            if (!carry(in, w[2] == "tone")) {
                out = "audio: cannot write " + file(in) + "\n";
                return false;
            }
            board_.log("audio", std::string(in.name) + " " + w[2]);
        }
        if (!any) {
            out = "audio: no input \"" + w[1] + "\" (earc, arc, hdmi, optical, all)\n";
        }
        return any;
    }

private:
    std::string file(const Input& in) const { return board_.path(std::string(kCaptureDir) + "/" + in.device); }

    // Silence is no file; a tone is written whole beside it and moved in, so that a source never
    // reads half of it.
    bool carry(const Input& in, bool tone)
    {
        const std::string path = file(in);
        if (!tone) {
            return unlink(path.c_str()) == 0 || errno == ENOENT;
        }
        mkdir(board_.path("/tmp").c_str(), 0755);
        mkdir(board_.path(kCaptureDir).c_str(), 0755);
        static const std::string second = toneSecond();
        const std::string tmp = path + ".new";
        FILE* f = std::fopen(tmp.c_str(), "wb");
        if (f == nullptr) {
            return false;
        }
        const bool written = std::fwrite(second.data(), 1, second.size(), f) == second.size();
        if (std::fclose(f) != 0 || !written) {
            unlink(tmp.c_str());
            return false;
        }
        return std::rename(tmp.c_str(), path.c_str()) == 0;
    }

    Board& board_;
};

}  // namespace

std::unique_ptr<Model> makeAudio(Board& board)
{
    return std::make_unique<Audio>(board);
}

}  // namespace sbsim
