// The MQ constant values that the exit and the stand-in queue manager use,
// under the names MQ documents for them.
#pragma once

#include "mq/mq_types.h"

// Completion and reason codes.
inline constexpr MQLONG MQCC_UNKNOWN = -1;
inline constexpr MQLONG MQCC_OK = 0;
inline constexpr MQLONG MQCC_WARNING = 1;
inline constexpr MQLONG MQCC_FAILED = 2;

inline constexpr MQLONG MQRC_NONE = 0;
inline constexpr MQLONG MQRC_HCONN_ERROR = 2018;
inline constexpr MQLONG MQRC_HOBJ_ERROR = 2019;
inline constexpr MQLONG MQRC_NO_MSG_AVAILABLE = 2033;
inline constexpr MQLONG MQRC_OBJECT_TYPE_ERROR = 2043;
inline constexpr MQLONG MQRC_UNKNOWN_OBJECT_NAME = 2085;
inline constexpr MQLONG MQRC_HCONFIG_ERROR = 2280;
inline constexpr MQLONG MQRC_FUNCTION_ERROR = 2281;
inline constexpr MQLONG MQRC_API_EXIT_ERROR = 2374;
inline constexpr MQLONG MQRC_API_EXIT_INIT_ERROR = 2375;
inline constexpr MQLONG MQRC_API_EXIT_TERM_ERROR = 2376;
inline constexpr MQLONG MQRC_EXIT_REASON_ERROR = 2377;
inline constexpr MQLONG MQRC_PROPERTY_NAME_ERROR = 2442;
inline constexpr MQLONG MQRC_HMSG_ERROR = 2460;
inline constexpr MQLONG MQRC_PROPERTY_NAME_TOO_BIG = 2465;
inline constexpr MQLONG MQRC_PROPERTY_VALUE_TOO_BIG = 2469;
inline constexpr MQLONG MQRC_PROPERTY_NOT_AVAILABLE = 2471;
inline constexpr MQLONG MQRC_PROPERTY_TYPE_ERROR = 2473;
inline constexpr MQLONG MQRC_XEPO_ERROR = 2507;
inline constexpr MQLONG MQRC_PROPERTY_NAME_LENGTH_ERR = 2513;
inline constexpr MQLONG MQRC_EXIT_PROPS_NOT_SUPPORTED = 2588;

// Exit identifiers, reasons, responses.
inline constexpr MQLONG MQXT_API_EXIT = 2;

inline constexpr MQLONG MQXR_BEFORE = 1;
inline constexpr MQLONG MQXR_AFTER = 2;
inline constexpr MQLONG MQXR_CONNECTION = 3;

inline constexpr MQLONG MQXF_INIT = 1;
inline constexpr MQLONG MQXF_TERM = 2;
inline constexpr MQLONG MQXF_CONN = 3;
inline constexpr MQLONG MQXF_CONNX = 4;
inline constexpr MQLONG MQXF_DISC = 5;
inline constexpr MQLONG MQXF_OPEN = 6;
inline constexpr MQLONG MQXF_CLOSE = 7;
inline constexpr MQLONG MQXF_PUT1 = 8;
inline constexpr MQLONG MQXF_PUT = 9;
inline constexpr MQLONG MQXF_GET = 10;
inline constexpr MQLONG MQXF_DATA_CONV_ON_GET = 11;
inline constexpr MQLONG MQXF_CMIT = 15;
inline constexpr MQLONG MQXF_BACK = 16;
inline constexpr MQLONG MQXF_CB = 19;
inline constexpr MQLONG MQXF_CTL = 20;
inline constexpr MQLONG MQXF_CALLBACK = 21;
inline constexpr MQLONG MQXF_SUB = 22;
inline constexpr MQLONG MQXF_SUBRQ = 23;

inline constexpr MQLONG MQXCC_OK = 0;
inline constexpr MQLONG MQXCC_SUPPRESS_FUNCTION = -1;
inline constexpr MQLONG MQXCC_SKIP_FUNCTION = -2;
inline constexpr MQLONG MQXCC_SUPPRESS_EXIT = -5;
inline constexpr MQLONG MQXCC_FAILED = -8;

inline constexpr MQLONG MQXR2_DEFAULT_CONTINUATION = 0;
inline constexpr MQLONG MQXR2_CONTINUE_CHAIN = 8;
inline constexpr MQLONG MQXR2_SUPPRESS_CHAIN = 16;

inline constexpr MQLONG MQXE_OTHER = 0;
inline constexpr MQLONG MQXE_MCA = 1;
inline constexpr MQLONG MQXE_MCA_SVRCONN = 2;
inline constexpr MQLONG MQXE_COMMAND_SERVER = 3;
inline constexpr MQLONG MQXE_MQSC = 4;
inline constexpr MQLONG MQXE_MCA_CLNTCONN = 5;

inline constexpr MQLONG MQCHT_SENDER = 1;
inline constexpr MQLONG MQCHT_RECEIVER = 3;
inline constexpr MQLONG MQCHT_SVRCONN = 7;

inline constexpr MQLONG MQXACT_EXTERNAL = 1;
inline constexpr MQLONG MQXACT_INTERNAL = 2;

inline constexpr MQLONG MQAT_UNIX = 6;

// Structure versions.
inline constexpr MQLONG MQAXP_VERSION_1 = 1;
inline constexpr MQLONG MQAXP_VERSION_2 = 2;
inline constexpr MQLONG MQAXC_VERSION_1 = 1;
inline constexpr MQLONG MQAXC_VERSION_2 = 2;
inline constexpr MQLONG MQIEP_VERSION_1 = 1;
inline constexpr MQLONG MQXEPO_VERSION_1 = 1;
inline constexpr MQLONG MQXEPO_NONE = 0;

// Handles.
inline constexpr MQHMSG MQHM_NONE = 0;
inline constexpr MQHMSG MQHM_UNUSABLE_HMSG = -1;
inline constexpr MQHOBJ MQHO_NONE = 0;
inline constexpr MQHOBJ MQHO_UNUSABLE_HOBJ = -1;

// Object types.
inline constexpr MQLONG MQOT_Q = 1;
inline constexpr MQLONG MQOT_TOPIC = 8;

// Character sets, encodings, variable strings.
inline constexpr MQLONG MQCCSI_APPL = -3;
inline constexpr MQLONG MQCCSI_INHERIT = -2;
inline constexpr MQLONG MQENC_NATIVE = 546;
inline constexpr MQLONG MQVS_NULL_TERMINATED = -1;

// Message property types.
inline constexpr MQLONG MQTYPE_AS_SET = 0;
inline constexpr MQLONG MQTYPE_NULL = 2;
inline constexpr MQLONG MQTYPE_BOOLEAN = 4;
inline constexpr MQLONG MQTYPE_BYTE_STRING = 8;
inline constexpr MQLONG MQTYPE_INT8 = 16;
inline constexpr MQLONG MQTYPE_INT16 = 32;
inline constexpr MQLONG MQTYPE_INT32 = 64;
inline constexpr MQLONG MQTYPE_INT64 = 128;
inline constexpr MQLONG MQTYPE_FLOAT32 = 256;
inline constexpr MQLONG MQTYPE_FLOAT64 = 512;
inline constexpr MQLONG MQTYPE_STRING = 1024;

// Property-call options and descriptor values.
inline constexpr MQLONG MQIMPO_INQ_FIRST = 0;
inline constexpr MQLONG MQIMPO_CONVERT_TYPE = 2;
inline constexpr MQLONG MQIMPO_QUERY_LENGTH = 4;
inline constexpr MQLONG MQIMPO_INQ_NEXT = 8;
inline constexpr MQLONG MQIMPO_INQ_PROP_UNDER_CURSOR = 16;
inline constexpr MQLONG MQIMPO_CONVERT_VALUE = 32;
inline constexpr MQLONG MQSMPO_SET_FIRST = 0;
inline constexpr MQLONG MQDMPO_DEL_FIRST = 0;
inline constexpr MQLONG MQBMHO_NONE = 0;
inline constexpr MQLONG MQBMHO_DELETE_PROPERTIES = 1;
inline constexpr MQLONG MQPD_NONE = 0;
inline constexpr MQLONG MQPD_SUPPORT_OPTIONAL = 1;
inline constexpr MQLONG MQPD_NO_CONTEXT = 0;
inline constexpr MQLONG MQCOPY_NONE = 0;
inline constexpr MQLONG MQCOPY_ALL = 1;
inline constexpr MQLONG MQCOPY_FORWARD = 2;
inline constexpr MQLONG MQCOPY_PUBLISH = 4;
inline constexpr MQLONG MQCOPY_REPLY = 8;
inline constexpr MQLONG MQCOPY_REPORT = 16;
inline constexpr MQLONG MQCOPY_DEFAULT = 22;
inline constexpr MQLONG MQVL_NULL_TERMINATED = -1;
inline constexpr MQLONG MQ_MAX_PROPERTY_NAME_LENGTH = 4095;

// Reason codes of the property calls.
inline constexpr MQLONG MQRC_SMPO_ERROR = 2463;
inline constexpr MQLONG MQRC_IMPO_ERROR = 2464;
inline constexpr MQLONG MQRC_DMPO_ERROR = 2481;
inline constexpr MQLONG MQRC_PD_ERROR = 2482;
inline constexpr MQLONG MQRC_BMHO_ERROR = 2489;
inline constexpr MQLONG MQRC_RFH_ERROR = 2334;
inline constexpr MQLONG MQRC_BUFFER_LENGTH_ERROR = 2005;
inline constexpr MQLONG MQRC_BUFFER_ERROR = 2004;
inline constexpr MQLONG MQRC_MD_ERROR = 2026;

// Open, put, get, subscribe and consume options and codes that the stand-in
// queue manager implements.
inline constexpr MQLONG MQOO_INPUT_AS_Q_DEF = 1;
inline constexpr MQLONG MQOO_INPUT_SHARED = 2;
inline constexpr MQLONG MQOO_INPUT_EXCLUSIVE = 4;
inline constexpr MQLONG MQOO_BROWSE = 8;
inline constexpr MQLONG MQOO_OUTPUT = 16;
inline constexpr MQLONG MQOO_SET_ALL_CONTEXT = 2048;
inline constexpr MQLONG MQOO_FAIL_IF_QUIESCING = 8192;
inline constexpr MQLONG MQCO_NONE = 0;
inline constexpr MQLONG MQCO_DELETE = 1;
inline constexpr MQLONG MQCO_DELETE_PURGE = 2;
// A queue's DefinitionType: how it came to be.
inline constexpr MQLONG MQQDT_PREDEFINED = 1;
inline constexpr MQLONG MQQDT_PERMANENT_DYNAMIC = 2;
inline constexpr MQLONG MQQDT_TEMPORARY_DYNAMIC = 3;
inline constexpr MQLONG MQRC_DYNAMIC_Q_NAME_ERROR = 2011;
inline constexpr MQLONG MQRC_OPTION_NOT_VALID_FOR_TYPE = 2045;
inline constexpr MQLONG MQRC_PERSISTENT_NOT_ALLOWED = 2048;
inline constexpr MQLONG MQRC_Q_DELETED = 2052;
inline constexpr MQLONG MQRC_Q_NOT_EMPTY = 2055;
inline constexpr MQLONG MQRC_Q_TYPE_ERROR = 2057;
inline constexpr MQLONG MQRC_OBJECT_ALREADY_EXISTS = 2100;

inline constexpr MQLONG MQPMO_SYNCPOINT = 2;
inline constexpr MQLONG MQPMO_NO_SYNCPOINT = 4;
inline constexpr MQLONG MQPMO_NEW_MSG_ID = 64;
inline constexpr MQLONG MQPMO_NEW_CORREL_ID = 128;
inline constexpr MQLONG MQPMO_SET_ALL_CONTEXT = 2048;
inline constexpr MQLONG MQPMO_FAIL_IF_QUIESCING = 8192;
inline constexpr MQLONG MQPMO_MD_FOR_OUTPUT_ONLY = 8388608;
inline constexpr MQLONG MQACTP_NEW = 0;
inline constexpr MQLONG MQACTP_FORWARD = 1;
inline constexpr MQLONG MQACTP_REPLY = 2;
inline constexpr MQLONG MQACTP_REPORT = 3;
inline constexpr MQLONG MQRC_ACTION_ERROR = 2535;

inline constexpr MQLONG MQGMO_NO_WAIT = 0;
inline constexpr MQLONG MQGMO_WAIT = 1;
inline constexpr MQLONG MQGMO_SYNCPOINT = 2;
inline constexpr MQLONG MQGMO_NO_SYNCPOINT = 4;
inline constexpr MQLONG MQGMO_BROWSE_FIRST = 16;
inline constexpr MQLONG MQGMO_BROWSE_NEXT = 32;
inline constexpr MQLONG MQGMO_ACCEPT_TRUNCATED_MSG = 64;
inline constexpr MQLONG MQGMO_BROWSE_MSG_UNDER_CURSOR = 2048;
inline constexpr MQLONG MQGMO_SYNCPOINT_IF_PERSISTENT = 4096;
inline constexpr MQLONG MQGMO_CONVERT = 16384;
inline constexpr MQLONG MQGMO_PROPERTIES_AS_Q_DEF = 0;
inline constexpr MQLONG MQGMO_PROPERTIES_FORCE_MQRFH2 = 33554432;
inline constexpr MQLONG MQGMO_NO_PROPERTIES = 67108864;
inline constexpr MQLONG MQGMO_PROPERTIES_IN_HANDLE = 134217728;
inline constexpr MQLONG MQGMO_PROPERTIES_COMPATIBILITY = 268435456;

// A queue's PropertyControl attribute.
inline constexpr MQLONG MQPROP_COMPATIBILITY = 0;
inline constexpr MQLONG MQPROP_NONE = 1;
inline constexpr MQLONG MQPROP_ALL = 2;
inline constexpr MQLONG MQPROP_FORCE_MQRFH2 = 3;
inline constexpr MQLONG MQPROP_V6COMPAT = 4;
inline constexpr MQLONG MQMO_NONE = 0;
inline constexpr MQLONG MQMO_MATCH_MSG_ID = 1;
inline constexpr MQLONG MQMO_MATCH_CORREL_ID = 2;
inline constexpr MQLONG MQWI_UNLIMITED = -1;

inline constexpr MQLONG MQMT_REQUEST = 1;
inline constexpr MQLONG MQMT_REPLY = 2;
inline constexpr MQLONG MQMT_DATAGRAM = 8;
inline constexpr MQLONG MQPER_NOT_PERSISTENT = 0;
inline constexpr MQLONG MQPER_PERSISTENT = 1;
inline constexpr MQLONG MQEI_UNLIMITED = -1;
inline constexpr MQLONG MQOL_UNDEFINED = -1;
inline constexpr MQLONG MQPRI_PRIORITY_AS_Q_DEF = -1;

inline constexpr MQLONG MQSO_CREATE = 2;
inline constexpr MQLONG MQSO_RESUME = 4;
inline constexpr MQLONG MQSO_DURABLE = 8;
inline constexpr MQLONG MQSO_NON_DURABLE = 0;
inline constexpr MQLONG MQSO_MANAGED = 32;
inline constexpr MQLONG MQSO_FAIL_IF_QUIESCING = 8192;
inline constexpr MQLONG MQSR_ACTION_PUBLICATION = 1;

inline constexpr MQLONG MQOP_START = 1;
inline constexpr MQLONG MQOP_START_WAIT = 2;
inline constexpr MQLONG MQOP_STOP = 4;
inline constexpr MQLONG MQOP_REGISTER = 256;
inline constexpr MQLONG MQOP_DEREGISTER = 512;
inline constexpr MQLONG MQCBT_MESSAGE_CONSUMER = 1;
inline constexpr MQLONG MQCBDO_NONE = 0;
inline constexpr MQLONG MQCBDO_START_CALL = 1;
inline constexpr MQLONG MQCBDO_STOP_CALL = 4;
inline constexpr MQLONG MQCBCT_START_CALL = 1;
inline constexpr MQLONG MQCBCT_STOP_CALL = 2;
inline constexpr MQLONG MQCBCT_MSG_REMOVED = 6;
inline constexpr MQLONG MQCS_NONE = 0;

inline constexpr MQLONG MQRC_SUPPRESSED_BY_EXIT = 2109;
inline constexpr MQLONG MQRC_NOT_OPEN_FOR_BROWSE = 2036;
inline constexpr MQLONG MQRC_NOT_OPEN_FOR_INPUT = 2037;
inline constexpr MQLONG MQRC_NOT_OPEN_FOR_OUTPUT = 2039;
inline constexpr MQLONG MQRC_OPTIONS_ERROR = 2046;
inline constexpr MQLONG MQRC_TRUNCATED_MSG_ACCEPTED = 2079;
inline constexpr MQLONG MQRC_TRUNCATED_MSG_FAILED = 2080;
inline constexpr MQLONG MQRC_OD_ERROR = 2044;
inline constexpr MQLONG MQRC_PMO_ERROR = 2173;
inline constexpr MQLONG MQRC_GMO_ERROR = 2186;
inline constexpr MQLONG MQRC_TOPIC_STRING_ERROR = 2425;
inline constexpr MQLONG MQRC_SD_ERROR = 2424;
inline constexpr MQLONG MQRC_CALLBACK_ROUTINE_ERROR = 2486;
inline constexpr MQLONG MQRC_NO_RETAINED_MSG = 2437;

// Copies of one message: distribution lists, alias queues, report messages,
// streamed copies, and the outcome of asynchronous puts.
inline constexpr MQLONG MQOT_NONE = 0;
inline constexpr MQLONG MQOO_INQUIRE = 32;
inline constexpr MQLONG MQOO_SET = 64;
inline constexpr MQLONG MQRC_ALIAS_BASE_Q_TYPE_ERROR = 2001;
inline constexpr MQLONG MQRC_ENVIRONMENT_ERROR = 2012;
inline constexpr MQLONG MQRC_MISSING_REPLY_TO_Q = 2027;
inline constexpr MQLONG MQRC_PUT_INHIBITED = 2051;
inline constexpr MQLONG MQRC_Q_FULL = 2053;
inline constexpr MQLONG MQRC_UNKNOWN_ALIAS_BASE_Q = 2082;
inline constexpr MQLONG MQRC_UNKNOWN_REMOTE_Q_MGR = 2087;
inline constexpr MQLONG MQRC_MULTIPLE_REASONS = 2136;
inline constexpr MQLONG MQRC_RECS_PRESENT_ERROR = 2154;
inline constexpr MQLONG MQRC_OBJECT_RECORDS_ERROR = 2155;
inline constexpr MQLONG MQRC_RESPONSE_RECORDS_ERROR = 2156;
inline constexpr MQLONG MQRC_PMO_RECORD_FLAGS_ERROR = 2158;
inline constexpr MQLONG MQRC_PUT_MSG_RECORDS_ERROR = 2159;
inline constexpr MQLONG MQRC_STS_ERROR = 2426;
inline constexpr MQLONG MQRC_STAT_TYPE_ERROR = 2430;

// Put-message record fields present (MQPMO.PutMsgRecFields).
inline constexpr MQLONG MQPMRF_NONE = 0;
inline constexpr MQLONG MQPMRF_MSG_ID = 1;
inline constexpr MQLONG MQPMRF_CORREL_ID = 2;
inline constexpr MQLONG MQPMRF_GROUP_ID = 4;
inline constexpr MQLONG MQPMRF_FEEDBACK = 8;
inline constexpr MQLONG MQPMRF_ACCOUNTING_TOKEN = 16;

inline constexpr MQLONG MQPMO_PASS_IDENTITY_CONTEXT = 256;
inline constexpr MQLONG MQPMO_PASS_ALL_CONTEXT = 512;
inline constexpr MQLONG MQPMO_SET_IDENTITY_CONTEXT = 1024;
inline constexpr MQLONG MQPMO_ASYNC_RESPONSE = 65536;
inline constexpr MQLONG MQPMO_SYNC_RESPONSE = 131072;

// Report options (MQMD.Report), message types and feedback codes.
inline constexpr MQLONG MQRO_NONE = 0;
inline constexpr MQLONG MQRO_PAN = 1;
inline constexpr MQLONG MQRO_NAN = 2;
inline constexpr MQLONG MQRO_ACTIVITY = 4;
inline constexpr MQLONG MQRO_PASS_CORREL_ID = 64;
inline constexpr MQLONG MQRO_PASS_MSG_ID = 128;
inline constexpr MQLONG MQRO_COA = 256;
inline constexpr MQLONG MQRO_COA_WITH_DATA = 768;
inline constexpr MQLONG MQRO_COA_WITH_FULL_DATA = 1792;
inline constexpr MQLONG MQRO_COD = 2048;
inline constexpr MQLONG MQRO_COD_WITH_DATA = 6144;
inline constexpr MQLONG MQRO_COD_WITH_FULL_DATA = 14336;
inline constexpr MQLONG MQRO_PASS_DISCARD_AND_EXPIRY = 16384;
inline constexpr MQLONG MQRO_EXPIRATION = 2097152;
inline constexpr MQLONG MQRO_EXPIRATION_WITH_DATA = 6291456;
inline constexpr MQLONG MQRO_EXPIRATION_WITH_FULL_DATA = 14680064;
inline constexpr MQLONG MQRO_EXCEPTION = 16777216;
inline constexpr MQLONG MQRO_EXCEPTION_WITH_DATA = 50331648;
inline constexpr MQLONG MQRO_EXCEPTION_WITH_FULL_DATA = 117440512;
inline constexpr MQLONG MQRO_DISCARD_MSG = 134217728;
inline constexpr MQLONG MQRO_NEW_MSG_ID = 0;
inline constexpr MQLONG MQRO_COPY_MSG_ID_TO_CORREL_ID = 0;
inline constexpr MQLONG MQRO_DEAD_LETTER_Q = 0;

inline constexpr MQLONG MQMT_REPORT = 4;
inline constexpr MQLONG MQFB_NONE = 0;
inline constexpr MQLONG MQFB_QUIT = 256;
inline constexpr MQLONG MQFB_EXPIRATION = 258;
inline constexpr MQLONG MQFB_COA = 259;
inline constexpr MQLONG MQFB_COD = 260;
inline constexpr MQLONG MQFB_PAN = 275;
inline constexpr MQLONG MQFB_NAN = 276;
inline constexpr MQLONG MQAT_QMGR = 7;

// MQSTAT: the kinds of status, the structure's versions, the exit function.
inline constexpr MQLONG MQSTAT_TYPE_ASYNC_ERROR = 0;
inline constexpr MQLONG MQSTAT_TYPE_RECONNECTION = 1;
inline constexpr MQLONG MQSTAT_TYPE_RECONNECTION_ERROR = 2;
inline constexpr MQLONG MQSTS_VERSION_1 = 1;
inline constexpr MQLONG MQSTS_VERSION_2 = 2;
inline constexpr MQLONG MQXF_STAT = 18;
