// Whether the calling thread is inside a consumer function (of any
// connection) now. Set around each call of one; read by MQCTL.
#pragma once

namespace mqsim {

bool in_consumer_function();

}  // namespace mqsim
