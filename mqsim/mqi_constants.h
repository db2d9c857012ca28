// MQ constants that only the stand-in queue manager needs (the exit's own
// declarations are in corvane/mq/mq_constants.h). Values as IBM defines them.
#pragma once

#include "mq/mq_types.h"

inline constexpr MQLONG MQCCSI_Q_MGR = 0;

inline constexpr MQLONG MQGMO_MSG_UNDER_CURSOR = 256;
inline constexpr MQLONG MQGMO_LOCK = 512;
inline constexpr MQLONG MQGMO_UNLOCK = 1024;

inline constexpr MQLONG MQPMO_NONE = 0;
inline constexpr MQLONG MQPMO_WARN_IF_NO_SUBS_MATCHED = 524288;

inline constexpr MQLONG MQCBD_VERSION_1 = 1;
inline constexpr MQLONG MQCBD_FULL_MSG_LENGTH = -1;
inline constexpr MQLONG MQCBDO_REGISTER_CALL = 256;
inline constexpr MQLONG MQCBDO_DEREGISTER_CALL = 512;
inline constexpr MQLONG MQCBCT_REGISTER_CALL = 3;
inline constexpr MQLONG MQCBCT_DEREGISTER_CALL = 4;
inline constexpr MQLONG MQCBCT_MSG_NOT_REMOVED = 7;
inline constexpr MQLONG MQCTLO_VERSION_1 = 1;
inline constexpr MQLONG MQOP_SUSPEND = 65536;
inline constexpr MQLONG MQOP_RESUME = 131072;

inline constexpr MQLONG MQRC_NO_MSG_UNDER_CURSOR = 2034;
inline constexpr MQLONG MQRC_OBJECT_IN_USE = 2042;
inline constexpr MQLONG MQRC_WAIT_INTERVAL_ERROR = 2090;
inline constexpr MQLONG MQRC_NO_MSG_LOCKED = 2209;
inline constexpr MQLONG MQRC_NO_CALLBACKS_ACTIVE = 2446;
inline constexpr MQLONG MQRC_CALLBACK_NOT_REGISTERED = 2448;
inline constexpr MQLONG MQRC_HCONN_ASYNC_ACTIVE = 2500;
inline constexpr MQLONG MQRC_NO_SUBS_MATCHED = 2550;
