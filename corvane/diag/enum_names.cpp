#include "diag/enum_names.h"

#include <span>

#include "util/bounded_format.h"

namespace {

struct NamedValue {
  MQLONG value;
  const char* name;
};

const char* name_of(std::span<const NamedValue> table, MQLONG value, char* buffer) {
  for (const NamedValue& entry : table) {
    if (entry.value == value) return entry.name;
  }
  corvane::format_into(buffer, kEnumNameBufferSize, "%d", value);
  return buffer;
}

constexpr NamedValue kEnvironments[] = {{0, "MQXE_OTHER"},
                                        {1, "MQXE_MCA"},
                                        {2, "MQXE_MCA_SVRCONN"},
                                        {3, "MQXE_COMMAND_SERVER"},
                                        {4, "MQXE_MQSC"}};

constexpr NamedValue kExitIds[] = {{2, "MQXT_API_EXIT"},
                                   {11, "MQXT_CHANNEL_SEC_EXIT"},
                                   {12, "MQXT_CHANNEL_MSG_EXIT"},
                                   {13, "MQXT_CHANNEL_SEND_EXIT"},
                                   {14, "MQXT_CHANNEL_RCV_EXIT"},
                                   {15, "MQXT_CHANNEL_MSG_RETRY_EXIT"},
                                   {16, "MQXT_CHANNEL_AUTO_DEF_EXIT"},
                                   {20, "MQXT_CLUSTER_WORKLOAD_EXIT"},
                                   {21, "MQXT_PUBSUB_ROUTING_EXIT"}};

constexpr NamedValue kExitResponses[] = {{0, "MQXCC_OK"},
                                         {-1, "MQXCC_SUPPRESS_FUNCTION"},
                                         {-2, "MQXCC_SKIP_FUNCTION"},
                                         {-3, "MQXCC_SEND_AND_REQUEST_SEC_MSG"},
                                         {-4, "MQXCC_SEND_SEC_MSG"},
                                         {-5, "MQXCC_SUPPRESS_EXIT"},
                                         {-6, "MQXCC_CLOSE_CHANNEL"},
                                         {-7, "MQXCC_REQUEST_ACK"},
                                         {-8, "MQXCC_FAILED"}};

constexpr NamedValue kExitResponses2[] = {
    {0, "MQXR2_DEFAULT_CONTINUATION"}, {8, "MQXR2_CONTINUE_CHAIN"}, {16, "MQXR2_SUPPRESS_CHAIN"}};

constexpr NamedValue kApiCallerTypes[] = {{1, "MQXACT_EXTERNAL"}, {2, "MQXACT_INTERNAL"}};

constexpr NamedValue kChannelTypes[] = {
    {1, "MQCHT_SENDER"},  {2, "MQCHT_SERVER"},   {3, "MQCHT_RECEIVER"}, {4, "MQCHT_REQUESTER"},
    {5, "MQCHT_ALL"},     {6, "MQCHT_CLNTCONN"}, {7, "MQCHT_SVRCONN"},  {8, "MQCHT_CLUSRCVR"},
    {9, "MQCHT_CLUSSDR"}, {10, "MQCHT_MQTT"},    {11, "MQCHT_AMQP"}};

constexpr NamedValue kApplTypes[] = {
    {-1, "MQAT_UNKNOWN"},     {0, "MQAT_NO_CONTEXT"},   {1, "MQAT_CICS"},
    {2, "MQAT_MVS"},          {3, "MQAT_IMS"},          {4, "MQAT_OS2"},
    {5, "MQAT_DOS"},          {6, "MQAT_UNIX"},         {7, "MQAT_QMGR"},
    {8, "MQAT_OS400"},        {9, "MQAT_WINDOWS"},      {10, "MQAT_CICS_VSE"},
    {11, "MQAT_WINDOWS_NT"},  {12, "MQAT_VMS"},         {13, "MQAT_NSK"},
    {14, "MQAT_VOS"},         {19, "MQAT_IMS_BRIDGE"},  {20, "MQAT_XCF"},
    {21, "MQAT_CICS_BRIDGE"}, {22, "MQAT_NOTES_AGENT"}, {26, "MQAT_BROKER"},
    {28, "MQAT_JAVA"},        {29, "MQAT_DQM"},         {35, "MQAT_SYSTEM_EXTENSION"},
    {37, "MQAT_AMQP"}};

constexpr NamedValue kExitReasons[] = {{1, "MQXR_BEFORE"},
                                       {2, "MQXR_AFTER"},
                                       {3, "MQXR_CONNECTION"},
                                       {11, "MQXR_INIT"},
                                       {12, "MQXR_TERM"},
                                       {13, "MQXR_MSG"},
                                       {14, "MQXR_XMIT"},
                                       {15, "MQXR_SEC_MSG"},
                                       {16, "MQXR_INIT_SEC"},
                                       {17, "MQXR_RETRY"},
                                       {18, "MQXR_AUTO_CLUSSDR"},
                                       {19, "MQXR_AUTO_RECEIVER"},
                                       {20, "MQXR_CLWL_OPEN"},
                                       {21, "MQXR_CLWL_PUT"},
                                       {22, "MQXR_CLWL_MOVE"},
                                       {23, "MQXR_CLWL_REPOS"},
                                       {24, "MQXR_CLWL_REPOS_MOVE"},
                                       {25, "MQXR_END_BATCH"},
                                       {26, "MQXR_ACK_RECEIVED"},
                                       {27, "MQXR_AUTO_SVRCONN"},
                                       {28, "MQXR_AUTO_CLUSRCVR"}};

constexpr NamedValue kFunctionIds[] = {{1, "MQXF_INIT"},
                                       {2, "MQXF_TERM"},
                                       {3, "MQXF_CONN"},
                                       {4, "MQXF_CONNX"},
                                       {5, "MQXF_DISC"},
                                       {6, "MQXF_OPEN"},
                                       {7, "MQXF_CLOSE"},
                                       {8, "MQXF_PUT1"},
                                       {9, "MQXF_PUT"},
                                       {10, "MQXF_GET"},
                                       {11, "MQXF_DATA_CONV_ON_GET"},
                                       {12, "MQXF_INQ"},
                                       {13, "MQXF_SET"},
                                       {14, "MQXF_BEGIN"},
                                       {15, "MQXF_CMIT"},
                                       {16, "MQXF_BACK"},
                                       {18, "MQXF_STAT"},
                                       {19, "MQXF_CB"},
                                       {20, "MQXF_CTL"},
                                       {21, "MQXF_CALLBACK"},
                                       {22, "MQXF_SUB"},
                                       {23, "MQXF_SUBRQ"},
                                       {24, "MQXF_XACLOSE"},
                                       {25, "MQXF_XACOMMIT"},
                                       {26, "MQXF_XACOMPLETE"},
                                       {27, "MQXF_XAEND"},
                                       {28, "MQXF_XAFORGET"},
                                       {29, "MQXF_XAOPEN"},
                                       {30, "MQXF_XAPREPARE"},
                                       {31, "MQXF_XARECOVER"},
                                       {32, "MQXF_XAROLLBACK"},
                                       {33, "MQXF_XASTART"},
                                       {34, "MQXF_AXREG"},
                                       {35, "MQXF_AXUNREG"}};

constexpr NamedValue kFeedbacks[] = {{0, "MQFB_NONE"},
                                     {256, "MQFB_QUIT"},
                                     {258, "MQFB_EXPIRATION"},
                                     {259, "MQFB_COA"},
                                     {260, "MQFB_COD"},
                                     {262, "MQFB_CHANNEL_COMPLETED"},
                                     {263, "MQFB_CHANNEL_FAIL_RETRY"},
                                     {264, "MQFB_CHANNEL_FAIL"},
                                     {265, "MQFB_APPL_CANNOT_BE_STARTED"},
                                     {266, "MQFB_TM_ERROR"},
                                     {267, "MQFB_APPL_TYPE_ERROR"},
                                     {268, "MQFB_STOPPED_BY_MSG_EXIT"},
                                     {269, "MQFB_ACTIVITY"},
                                     {271, "MQFB_XMIT_Q_MSG_ERROR"},
                                     {275, "MQFB_PAN"},
                                     {276, "MQFB_NAN"},
                                     {277, "MQFB_STOPPED_BY_CHAD_EXIT"},
                                     {279, "MQFB_STOPPED_BY_PUBSUB_EXIT"},
                                     {280, "MQFB_NOT_A_REPOSITORY_MSG"},
                                     {281, "MQFB_BIND_OPEN_CLUSRCVR_DEL"},
                                     {282, "MQFB_MAX_ACTIVITIES"},
                                     {283, "MQFB_NOT_FORWARDED"},
                                     {284, "MQFB_NOT_DELIVERED"},
                                     {285, "MQFB_UNSUPPORTED_FORWARDING"},
                                     {286, "MQFB_UNSUPPORTED_DELIVERY"},
                                     {291, "MQFB_DATA_LENGTH_ZERO"},
                                     {292, "MQFB_DATA_LENGTH_NEGATIVE"},
                                     {293, "MQFB_DATA_LENGTH_TOO_BIG"},
                                     {294, "MQFB_BUFFER_OVERFLOW"},
                                     {295, "MQFB_LENGTH_OFF_BY_ONE"},
                                     {296, "MQFB_IIH_ERROR"},
                                     {298, "MQFB_NOT_AUTHORIZED_FOR_IMS"},
                                     {300, "MQFB_IMS_ERROR"},
                                     {301, "MQFB_IMS_FIRST"},
                                     {399, "MQFB_IMS_LAST"},
                                     {401, "MQFB_CICS_INTERNAL_ERROR"},
                                     {402, "MQFB_CICS_NOT_AUTHORIZED"},
                                     {403, "MQFB_CICS_BRIDGE_FAILURE"},
                                     {404, "MQFB_CICS_CORREL_ID_ERROR"},
                                     {405, "MQFB_CICS_CCSID_ERROR"},
                                     {406, "MQFB_CICS_ENCODING_ERROR"},
                                     {407, "MQFB_CICS_CIH_ERROR"},
                                     {408, "MQFB_CICS_UOW_ERROR"},
                                     {409, "MQFB_CICS_COMMAREA_ERROR"},
                                     {410, "MQFB_CICS_APPL_NOT_STARTED"},
                                     {411, "MQFB_CICS_APPL_ABENDED"},
                                     {412, "MQFB_CICS_DLQ_ERROR"},
                                     {413, "MQFB_CICS_UOW_BACKED_OUT"}};
static_assert(std::size(kFeedbacks) == 48);

}  // namespace

extern "C" {

const char* strEnvironment(MQLONG value, char* buffer) {
  return name_of(kEnvironments, value, buffer);
}
const char* strApplType(MQLONG value, char* buffer) { return name_of(kApplTypes, value, buffer); }
const char* strExitId(MQLONG value, char* buffer) { return name_of(kExitIds, value, buffer); }
const char* strExitReason(MQLONG value, char* buffer) {
  return name_of(kExitReasons, value, buffer);
}
const char* strExitResponse(MQLONG value, char* buffer) {
  return name_of(kExitResponses, value, buffer);
}
const char* strExitResponse2(MQLONG value, char* buffer) {
  return name_of(kExitResponses2, value, buffer);
}
const char* strAPICallerType(MQLONG value, char* buffer) {
  return name_of(kApiCallerTypes, value, buffer);
}
const char* strFunctionId(MQLONG value, char* buffer) {
  return name_of(kFunctionIds, value, buffer);
}
const char* strFeedback(MQLONG value, char* buffer) { return name_of(kFeedbacks, value, buffer); }
const char* strChannelType(MQLONG value, char* buffer) {
  return name_of(kChannelTypes, value, buffer);
}

MQLONG getMQODLength(const MQOD* od) {
  if (od == nullptr) return 0;
  switch (od->Version) {
    case 0:
    case 1: return 168;
    case 2: return 208;
    case 3: return 344;
    default: return 424;
  }
}

MQLONG getMQMDLength(const MQMD* md) {
  if (md == nullptr) return 0;
  return md->Version >= 2 ? 364 : 324;
}

MQLONG getMQPMOLength(const MQPMO* pmo) {
  if (pmo == nullptr) return 0;
  switch (pmo->Version) {
    case 0:
    case 1: return 128;
    case 2: return 160;
    default: return 184;
  }
}

MQLONG getMQGMOLength(const MQGMO* gmo) {
  if (gmo == nullptr) return 0;
  switch (gmo->Version) {
    case 0:
    case 1: return 72;
    case 2: return 80;
    case 3: return 100;
    default: return 112;
  }
}

MQLONG getMQCBCLength(const MQCBC* cbc) {
  if (cbc == nullptr) return 0;
  return cbc->Version >= 2 ? 64 : 56;
}

}  // extern "C"
