// An OTLP/gRPC receiver on gRPC's own JavaScript server (@grpc/grpc-js),
// independent of halyard's code: it serves TraceService/Export, decodes
// each request with OpenTelemetry JavaScript's generated codec and answers
// as the test asks.
//
//   node grpc_receiver.cjs <calls file> <answer>...
//
// Prints "listening <port>" once it listens on 127.0.0.1 (cleartext
// HTTP/2); it serves MetricsService/Export too (see below). Each trace
// call appends one JSON line to the calls file: its number,
// the span names, the request's user-agent, the milliseconds left of
// its deadline, and when it came (milliseconds of the server's clock). The answers are taken in turn, the
// last one repeated:
//   ok                 success
//   partial            success, 2 spans rejected with a message
//   status:<code>      fails with that gRPC status code
//   exhausted-retry    RESOURCE_EXHAUSTED with RetryInfo (a 300 ms delay)
//   unavailable-retry  UNAVAILABLE with RetryInfo (a 300 ms delay)
//   silent             never answers
'use strict';

const fs = require('fs');
const grpc = require('@grpc/grpc-js');
const root = require('@opentelemetry/otlp-transformer/build/src/generated/root');
const protobuf = require('protobufjs');

const v1 = root.opentelemetry.proto.collector.trace.v1;
const metricsV1 = root.opentelemetry.proto.collector.metrics.v1;
const [callsFile, ...answers] = process.argv.slice(2);
if (!callsFile || answers.length === 0) {
  console.error('usage: node grpc_receiver.cjs <calls file> <answer>...');
  process.exit(2);
}

// google.rpc.Status { code, message, details: [Any { type_url, value:
// RetryInfo { retry_delay: Duration { seconds, nanos } } }] }, written
// field by field as its .proto numbers them.
function statusWithRetryInfo(code, message, delayMs) {
  const duration = protobuf.Writer.create()
    .uint32((1 << 3) | 0).int64(Math.floor(delayMs / 1000))
    .uint32((2 << 3) | 0).int32((delayMs % 1000) * 1e6)
    .finish();
  const retryInfo = protobuf.Writer.create().uint32((1 << 3) | 2).bytes(duration).finish();
  const any = protobuf.Writer.create()
    .uint32((1 << 3) | 2).string('type.googleapis.com/google.rpc.RetryInfo')
    .uint32((2 << 3) | 2).bytes(retryInfo)
    .finish();
  return Buffer.from(protobuf.Writer.create()
    .uint32((1 << 3) | 0).int32(code)
    .uint32((2 << 3) | 2).string(message)
    .uint32((3 << 3) | 2).bytes(any)
    .finish());
}

const service = {
  Export: {
    path: '/opentelemetry.proto.collector.trace.v1.TraceService/Export',
    requestStream: false,
    responseStream: false,
    requestSerialize: (message) => Buffer.from(v1.ExportTraceServiceRequest.encode(message).finish()),
    requestDeserialize: (bytes) => v1.ExportTraceServiceRequest.decode(bytes),
    responseSerialize: (message) => Buffer.from(v1.ExportTraceServiceResponse.encode(message).finish()),
    responseDeserialize: (bytes) => v1.ExportTraceServiceResponse.decode(bytes),
  },
};

// Metrics are taken whatever the answers say: each request goes, as the
// codec reads it, on one line of <calls file>.metrics.
const metricsService = {
  Export: {
    path: '/opentelemetry.proto.collector.metrics.v1.MetricsService/Export',
    requestStream: false,
    responseStream: false,
    requestSerialize: (message) =>
      Buffer.from(metricsV1.ExportMetricsServiceRequest.encode(message).finish()),
    requestDeserialize: (bytes) => metricsV1.ExportMetricsServiceRequest.decode(bytes),
    responseSerialize: (message) =>
      Buffer.from(metricsV1.ExportMetricsServiceResponse.encode(message).finish()),
    responseDeserialize: (bytes) => metricsV1.ExportMetricsServiceResponse.decode(bytes),
  },
};

function exportMetricsCall(call, callback) {
  const request = metricsV1.ExportMetricsServiceRequest.toObject(call.request,
    { longs: String, enums: Number, defaults: false, arrays: false });
  fs.appendFileSync(`${callsFile}.metrics`, JSON.stringify(request) + '\n');
  callback(null, {});
}

let calls = 0;
function exportCall(call, callback) {
  const atMs = performance.now();
  const answer = answers[Math.min(calls, answers.length - 1)];
  calls += 1;
  const names = [];
  for (const resource of call.request.resourceSpans || []) {
    for (const scope of resource.scopeSpans || []) {
      for (const span of scope.spans || []) names.push(span.name);
    }
  }
  const deadline = call.getDeadline();
  const first = (key) => {
    const values = call.metadata.get(key);
    return values.length > 0 ? String(values[0]) : '';
  };
  fs.appendFileSync(callsFile, JSON.stringify({
    call: calls,
    names,
    userAgent: first('user-agent'),
    deadlineLeftMs: Number.isFinite(Number(deadline)) ? Number(deadline) - Date.now() : null,
    atMs,
  }) + '\n');

  if (answer === 'ok') {
    callback(null, {});
  } else if (answer === 'partial') {
    callback(null, { partialSuccess: { rejectedSpans: 2, errorMessage: 'two spans too old' } });
  } else if (answer.startsWith('status:')) {
    const code = Number(answer.slice('status:'.length));
    callback({ code, details: `refused by the test (${code})` });
  } else if (answer === 'exhausted-retry' || answer === 'unavailable-retry') {
    const code = answer === 'exhausted-retry' ? grpc.status.RESOURCE_EXHAUSTED
      : grpc.status.UNAVAILABLE;
    const metadata = new grpc.Metadata();
    metadata.set('grpc-status-details-bin', statusWithRetryInfo(code, 'slow down', 300));
    callback({ code, details: 'slow down', metadata });
  } else if (answer !== 'silent') {
    callback({ code: grpc.status.INTERNAL, details: `unknown answer ${answer}` });
  }
}

const server = new grpc.Server();
server.addService(service, { Export: exportCall });
server.addService(metricsService, { Export: exportMetricsCall });
server.bindAsync('127.0.0.1:0', grpc.ServerCredentials.createInsecure(), (error, port) => {
  if (error) {
    console.error(error.message);
    process.exit(1);
  }
  process.stdout.write(`listening ${port}\n`);
});
