// The serving loop of the host's socket servers (the board simulator, the remote-call server):
// their descriptors and a stop descriptor waited on together, so a server ends as soon as it is
// told to, whatever its clients do.
#pragma once

#include <poll.h>

#include <functional>
#include <vector>

namespace sb {

// Serves until `stopFd` becomes readable, or until poll fails other than by a signal. Each round
// `watch` lists the descriptors to wait on (into an empty list); once poll returns, `handle` gets
// the same list with what each one reported. A round in which the stop descriptor is readable ends
// the loop before anything else of it is handled.
void pollUntilStopped(int stopFd, const std::function<void(std::vector<pollfd>&)>& watch,
                      const std::function<void(const std::vector<pollfd>&)>& handle);

}  // namespace sb
