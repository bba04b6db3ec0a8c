// sileth's settings file: read over the built-in table, it changes values only (never a row's
// section or key, and every value stays terminated); rewritten by a setting command, it changes
// at most the one line of the setting and keeps every other line as it was.
#include "sileth/sileth_cfg.h"
#include "tests/fuzz/fuzz_support.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The settings the commands rewrite, with values of the lengths they write.
struct Setting {
    const char* key;
    const char* value;
};
constexpr std::array<Setting, 4> kSettings{{
    {"drc-percent", "drc-percent=25"},
    {"dialog-control", "dialog-control=3"},
    {"drc-percent", "drc-percent=100"},
    {"xupmix", "x"},
}};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (from < text.size()) {
        const size_t nl = text.find('\n', from);
        const size_t end = nl == std::string::npos ? text.size() : nl;
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    fuzz::writeFile(SILETH_CFG_PATH, data + 1, size - 1);
    static sileth_cfg_item_t defaults[SILETH_CFG_ROWS];
    static const bool made = (vSilethCfgDefaults(defaults), true);
    (void)made;
    sileth_cfg_item_t table[SILETH_CFG_ROWS];
    std::memcpy(table, defaults, sizeof table);
    vSilethGetAllCfg(SILETH_CFG_PATH, table, SILETH_CFG_ROWS);
    for (int i = 0; i < SILETH_CFG_ROWS; ++i) {
        FUZZ_CHECK(std::memcmp(table[i].title, defaults[i].title, sizeof table[i].title) == 0);
        FUZZ_CHECK(std::memcmp(table[i].key, defaults[i].key, sizeof table[i].key) == 0);
        FUZZ_CHECK(std::memchr(table[i].value, '\0', sizeof table[i].value) != nullptr);
    }

    const Setting& s = kSettings[data[0] % kSettings.size()];
    const std::string before = fuzz::readFile(SILETH_CFG_PATH);
    vSilethSetCfg(SILETH_CFG_PATH, "[GLOBAL]", s.key, s.value);
    const std::string after = fuzz::readFile(SILETH_CFG_PATH);
    if (after != before) {
        const std::vector<std::string> was = lines(before);
        const std::vector<std::string> is = lines(after);
        FUZZ_CHECK(was.size() == is.size());
        size_t changed = 0;
        for (size_t i = 0; i < was.size() && i < is.size(); ++i) {
            changed += was[i] != is[i] ? 1 : 0;
        }
        FUZZ_CHECK(changed <= 1);
    }
    return 0;
}
