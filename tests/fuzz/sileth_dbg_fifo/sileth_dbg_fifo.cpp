// One line a developer writes into sileth's debug fifo: it puts at most one command on the
// daemon's own queue, and only the command its words name; a line with none of the words changes
// neither the queue nor the log level.
#include "sileth/sileth_dbg.h"
#include "sileth/sileth_log.h"
#include "sileth/sileth_queue.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <string>

namespace {

bool has(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    FUZZ_CHECK(i4ProcessMsgInit() == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader hands over text: what a line holds up to its first NUL.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const int level = 3;
    _dbg_level.store(level);
    const int queued = i4MsgQueueCount();
    vSilethDbgCommand(text.c_str());
    const int now = i4MsgQueueCount();
    FUZZ_CHECK(now == queued || now == queued + 1);
    const bool play = has(text, "play arc") || has(text, "play spdif") || has(text, "play hdmirx0");
    const bool any = has(text, "codec change") || has(text, "set level ") || has(text, "get level") ||
                     has(text, "info") || play || has(text, "stop") || has(text, "exit");
    if (!any) {
        FUZZ_CHECK(now == queued && _dbg_level.load() == level);
    }
    if (now > queued) {
        SilethRecv status = SilethRecv::Failed;
        const std::optional<sileth_msg_t> msg = i4MsgRecv(&status);
        FUZZ_CHECK(msg.has_value());
        FUZZ_CHECK(msg->type == MSG_TO_SILETH);
        FUZZ_CHECK((msg->cmd == SILETH_CMD_PLAY && play) || (msg->cmd == SILETH_CMD_STOP && has(text, "stop")) ||
                   (msg->cmd == SILETH_CMD_EXIT && has(text, "exit")));
        FUZZ_CHECK(msg->cmd != SILETH_CMD_PLAY || msg->SrcType <= 2);
    }
    _dbg_level.store(level);
    return 0;
}
