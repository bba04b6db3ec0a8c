// Programs that carry a part posting to the GUI manager's queue (the wrappers, the widgets) let a
// test see what it posts: linking gui_queue_record sends every guiManagerAppMsgSnd to this
// recorder in place of the queue (the link option --wrap), and the message counts as sent unless
// the test has the queue refuse it.
#pragma once

#include "main/gui/msg/gui_msg.h"

#include <functional>
#include <vector>

namespace guiqueue {

// One posted message: its id, then its data bytes.
using Posted = std::vector<int>;

// What was posted since the last clear, in order.
std::vector<Posted> posted();
void clear();
// Runs `use` on the record under its lock, so a test can look at it and take from it in one step
// while the posting thread goes on.
void withPosted(const std::function<void(std::vector<Posted>&)>& use);
// Also calls `hook` with each message as it is posted (after recording it, outside the record's
// lock), for a test that keeps one log of these and other calls in their order; empty: none.
void onPost(std::function<void(const GuiMsg&)> hook);
// While on, every post is refused as a full queue refuses it: it fails and goes neither to the
// record above nor to the hook, but to the record of refused posts (until the next clear).
void refuse(bool on);
std::vector<Posted> refused();

}  // namespace guiqueue
