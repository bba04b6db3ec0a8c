// The CEC application's message interface, below the modules that post to it (the device manager,
// the state manager, the digital inputs): its registered name. The application itself (cec_app.h)
// stands above them all.
#pragma once

constexpr const char* CEC_APP_NAME = "cec";
