// What a failed request says about a likely mistake in the endpoint's
// settings, which the failure alone would not show: gRPC sent to an
// OTLP/HTTP receiver ("Server returned nothing"), TLS to a receiver
// without it ("SSL connect error", gRPC's host:port taking TLS by
// default), a signal's own endpoint given without its path (404), a base
// endpoint that already ends in a signal's path (which the base's rule
// then doubles: /v1/traces/v1/traces). The endpoints keep the meaning
// their variables give them; only the log says what is likely wrong.
#pragma once

#include <string>
#include <string_view>

#include "transport/transport.h"

namespace halyard {

// A likely mistake; each is said once per backend (SharedBackend::first_time).
enum class EndpointHint : unsigned {
  kNone,
  kGrpcToHttpReceiver,
  kTlsToCleartext,
  kSignalEndpointWithoutPath,
  kBaseWithSignalPath,
};

// The endpoint as the transport uses it, and how it was configured.
struct EndpointUse {
  bool grpc = false;
  std::string url;        // what the request went to (gRPC's: the server and method)
  std::string base;       // the base endpoint as given (OTEL_EXPORTER_OTLP_ENDPOINT); may be empty
  bool insecure = false;  // OTEL_EXPORTER_OTLP_INSECURE
  std::string_view signal = "traces";  // or "metrics"
};

// The mistake a failed request's outcome points to: HTTP's status (0
// when none came) and how the client failed.
EndpointHint recognise(const EndpointUse& use, long status, ClientFailure failure);

// What to say of it: the likely cause and the settings that mend it.
std::string hint_text(EndpointHint hint, const EndpointUse& use);

}  // namespace halyard
