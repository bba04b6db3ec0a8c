// Debug levels and the one logging rule every module of corvand follows.
//
// A module keeps a u16 level holding only bits 0..2 (errors, API, information); its get function
// ORs in the module's layer bit. A line of kind k is printed only when its layer is not silenced in
// gUi4DisablePrint (console `dis_log`), bit k is set in the level, and gUi4EnableAllLog is 1.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint16_t DBG_LEVEL_ERROR = 0x01;
constexpr uint16_t DBG_LEVEL_API = 0x02;
constexpr uint16_t DBG_LEVEL_INFO = 0x04;
constexpr uint16_t DBG_LEVEL_ALL = DBG_LEVEL_ERROR | DBG_LEVEL_API | DBG_LEVEL_INFO;

constexpr uint16_t DBG_LAYER_APP = 0x100;
constexpr uint16_t DBG_LAYER_MW = 0x400;
constexpr uint16_t DBG_LAYER_SYS = 0x800;
constexpr uint16_t DBG_LAYER_MASK = 0xff00;

// Written by the console thread, read by every logging thread.
extern std::atomic<uint32_t> gUi4DisablePrint;
extern std::atomic<uint32_t> gUi4EnableAllLog;

// True when a line of `kind` may be printed for a module whose level (layer included) is `level`.
inline bool dbgShouldPrint(uint16_t level, uint16_t kind)
{
    return (gUi4DisablePrint.load(std::memory_order_relaxed) & level & DBG_LAYER_MASK) == 0 && (level & kind) != 0 &&
           gUi4EnableAllLog.load(std::memory_order_relaxed) == 1;
}

// True when the console's own output (help, prompts, messages) may be printed.
inline bool dbgConsoleMayPrint()
{
    return (gUi4DisablePrint.load(std::memory_order_relaxed) & DBG_LAYER_MASK) == 0 &&
           gUi4EnableAllLog.load(std::memory_order_relaxed) == 1;
}

// printf to standard output when dbgShouldPrint(level, kind).
void dbgPrint(uint16_t level, uint16_t kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

// How a module's lines look around their text: the prefix, built of the module's tag and the
// calling function and line, and the end put after the text.
enum class DbgPrefix : uint8_t {
    None,             // the text as it stands
    Tag,              // "<TAG>" then the text
    TagFunc,          // "<TAG>[function,line]:"
    TagFuncColon,     // "<TAG>[function:line]:"
    TagFuncColonSp,   // "<TAG>[function:line] "
    FuncTag,          // "[function,line]:<TAG>"
    TagFuncUntagged,  // "<TAG>[function,line]:", or nothing when the text starts with the tag
};
enum class DbgEnd : uint8_t {
    None,           // the text's own
    Newline,        // "\n"
    NewlineCrLf,    // "\n\r\n"
    EnsureNewline,  // "\n" unless the text ends its line ("...\n" or "...\n\r")
};
struct DbgShape {
    DbgPrefix prefix;
    DbgEnd end;
};
constexpr DbgShape DBG_SHAPE_PLAIN{DbgPrefix::None, DbgEnd::None};

// How a module declares its logging, once (as a Zephyr module registers its log): its tag, the
// shape of its lines and what lets a line through. That is its own level, whose bits the console
// writes and every logging thread reads with the module's layer ORed in; or the level of another
// module whose lines have another tag or shape; or a rule of its own in place of a level. The file
// names the module in its start-up failure line (DBG_MOD_TRY).
class DbgModule {
public:
    constexpr DbgModule(const char* tag, const char* file, uint16_t layer, uint16_t bits,
                        DbgShape shape = DBG_SHAPE_PLAIN)
        : tag_(tag), file_(file), shape_(shape), layer_(layer), bits_(bits)
    {
    }
    // Lines under the level of `levelOf`.
    constexpr DbgModule(const char* tag, DbgShape shape, DbgModule& levelOf)
        : tag_(tag), file_(""), shape_(shape), levelOf_(&levelOf)
    {
    }
    // Lines printed while `gate` says so, whatever the console's verbosity.
    constexpr DbgModule(const char* tag, DbgShape shape, bool (*gate)(void))
        : tag_(tag), file_(""), shape_(shape), gate_(gate)
    {
    }
    uint16_t level() const
    {
        return levelOf_ != nullptr ? levelOf_->level()
                                   : static_cast<uint16_t>(bits_.load(std::memory_order_relaxed) | layer_);
    }
    void setLevel(uint16_t bits)
    {
        if (levelOf_ != nullptr) {
            levelOf_->setLevel(bits);
        } else {
            bits_.store(bits, std::memory_order_relaxed);
        }
    }
    bool mayPrint(uint16_t kind) const { return gate_ != nullptr ? gate_() : dbgShouldPrint(level(), kind); }
    const char* tag() const { return tag_; }
    const char* file() const { return file_; }
    DbgShape shape() const { return shape_; }

private:
    const char* tag_;
    const char* file_;
    DbgShape shape_;
    uint16_t layer_ = 0;
    std::atomic<uint16_t> bits_{0};
    DbgModule* levelOf_ = nullptr;
    bool (*gate_)(void) = nullptr;
};

// Gates for modules printed without a level: always, or while all logging is enabled.
bool dbgAlways(void);
bool dbgAllLogOn(void);

// One line of `kind` of `mod` in its shape, when the module lets it through; `func` and `line` are
// the caller's.
void dbgModPrint(const DbgModule& mod, uint16_t kind, const char* func, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The one way a module logs: DBG_MOD_ERR(gXxxDbg, "text %d\n", value).
#define DBG_MOD_ERR(mod, fmt, ...) dbgModPrint((mod), DBG_LEVEL_ERROR, __func__, __LINE__, fmt, ##__VA_ARGS__)
#define DBG_MOD_API(mod, fmt, ...) dbgModPrint((mod), DBG_LEVEL_API, __func__, __LINE__, fmt, ##__VA_ARGS__)
#define DBG_MOD_INFO(mod, fmt, ...) dbgModPrint((mod), DBG_LEVEL_INFO, __func__, __LINE__, fmt, ##__VA_ARGS__)
// A start-up step of a module: a failure is logged with the module's tag and file and the line of
// the step, and returned from the calling function.
#define DBG_MOD_TRY(mod, step)                                                                                     \
    do {                                                                                                           \
        const int32_t stepRes = (step);                                                                            \
        if (stepRes != 0) {                                                                                        \
            dbgPrint((mod).level(), DBG_LEVEL_ERROR, "%s ERR: file = %s, line = %d, reason = %d\n\r", (mod).tag(), \
                     (mod).file(), __LINE__, stepRes);                                                             \
            return stepRes;                                                                                        \
        }                                                                                                          \
    } while (0)
