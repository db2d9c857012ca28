// Names of MQ constants for the debug dumps, and the length of a structure
// for its Version.
#pragma once

#include "mq/mq_structs.h"

extern "C" {

// Each returns the constant's name, or, for a value without one, buffer
// (at least 50 bytes) holding the value in decimal.
const char* strEnvironment(MQLONG value, char* buffer);
const char* strApplType(MQLONG value, char* buffer);
const char* strExitId(MQLONG value, char* buffer);
const char* strExitReason(MQLONG value, char* buffer);
const char* strExitResponse(MQLONG value, char* buffer);
const char* strExitResponse2(MQLONG value, char* buffer);
const char* strAPICallerType(MQLONG value, char* buffer);
const char* strFunctionId(MQLONG value, char* buffer);
const char* strFeedback(MQLONG value, char* buffer);
const char* strChannelType(MQLONG value, char* buffer);

// Length in bytes of the structure for its Version; 0 for a null address.
MQLONG getMQODLength(const MQOD* od);
MQLONG getMQMDLength(const MQMD* md);
MQLONG getMQPMOLength(const MQPMO* pmo);
MQLONG getMQGMOLength(const MQGMO* gmo);
MQLONG getMQCBCLength(const MQCBC* cbc);

}  // extern "C"

inline constexpr int kEnumNameBufferSize = 50;
