// Change notifications of the configuration store. The store keeps no registration: a change
// notifies nobody; these calls only check their arguments, so callers written for notifications
// run unchanged.
#pragma once

#include <cstdint>

// What a registrant would be called with: the group and the item that changed.
using AcfgNotifyFct = void (*)(uint16_t group, uint16_t idx);

// ACFGR_NOT_INIT before the store is started; ACFGR_INV_ARG for a group of 256 or more or a null
// callback or handle; else ACFGR_OK with *handle 0.
int32_t uAcfgNotifyReg(uint16_t group, uint32_t unused, AcfgNotifyFct callback, uint16_t* handle);
// ACFGR_NOT_INIT before the store is started; ACFGR_INV_ARG for a handle of 64 or more; else ACFGR_OK.
int32_t uAcfgNotifyUnreg(uint16_t handle);
