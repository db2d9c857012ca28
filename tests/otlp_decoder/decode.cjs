// Decodes OTLP trace requests with the codec OpenTelemetry JavaScript
// generates from opentelemetry-proto, independent of halyard's own code,
// and prints each in its OTLP/JSON shape on one line: ids in hex, 64-bit
// integers as strings, enums as numbers, empty lists left out.
//
//   node decode.cjs <file>...   (*.json: OTLP/JSON, anything else: protobuf;
//                                a name with ".metrics." holds a metrics
//                                request, any other a traces request)
//
// Fails (exit 1, the reason on standard error) when a body does not decode,
// when protobuf is not exactly what this codec writes for the same message
// (field order, lengths, valid UTF-8 in every string), or when JSON holds a
// field the schema does not know or a value of the wrong type.
'use strict';

const fs = require('fs');
const root = require('@opentelemetry/otlp-transformer/build/src/generated/root');

const TracesRequest = root.opentelemetry.proto.collector.trace.v1.ExportTraceServiceRequest;
const MetricsRequest = root.opentelemetry.proto.collector.metrics.v1.ExportMetricsServiceRequest;
const ID_FIELDS = new Set(['traceId', 'spanId', 'parentSpanId']);

// protobufjs object -> OTLP/JSON shape.
function shape(value, key) {
  if (Array.isArray(value)) {
    return value.length === 0 ? undefined : value.map((item) => shape(item, key));
  }
  if (typeof value === 'string' && (ID_FIELDS.has(key) || key === 'bytesValue')) {
    return Buffer.from(value, 'base64').toString('hex');
  }
  if (value !== null && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) {
      const shaped = shape(v, k);
      if (shaped !== undefined) out[k] = shaped;
    }
    return out;
  }
  return value;
}

// OTLP/JSON -> what protobufjs' fromObject reads: ids in base64.
function unshape(value, key) {
  if (Array.isArray(value)) return value.map((item) => unshape(item, key));
  if (typeof value === 'string' && (ID_FIELDS.has(key) || key === 'bytesValue')) {
    if (!/^([0-9a-f]{2})*$/.test(value)) throw new Error(`${key} is not lowercase hex: ${value}`);
    return Buffer.from(value, 'hex').toString('base64');
  }
  if (value !== null && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = unshape(v, k);
    return out;
  }
  return value;
}

const TO_OBJECT = { longs: String, enums: Number, bytes: String, defaults: false, arrays: false };

function decodeProtobuf(bytes, Request) {
  const message = Request.decode(bytes);
  const problem = Request.verify(message);
  if (problem) throw new Error(`does not verify: ${problem}`);
  const again = Buffer.from(Request.encode(message).finish());
  if (!again.equals(bytes)) {
    let at = 0;
    while (at < again.length && again[at] === bytes[at]) at++;
    throw new Error(`not what the codec writes for the same message: differs at byte ${at} ` +
                    `(${bytes.length} bytes sent, ${again.length} re-encoded)`);
  }
  return shape(Request.toObject(message, TO_OBJECT));
}

function decodeJson(text, Request) {
  const sent = JSON.parse(text);
  // fromObject reads the JSON mapping (64-bit integers as strings too);
  // what it does not read shows in the comparison below.
  const message = Request.fromObject(unshape(sent));
  const decoded = shape(Request.toObject(message, TO_OBJECT));
  // Every field that was sent was read: nothing unknown, nothing dropped.
  const expected = shape(unshape(sent));
  const difference = firstDifference(expected, decoded, '');
  if (difference) throw new Error(`not read as sent: ${difference}`);
  return decoded;
}

// Where two JSON values first differ, as "path: sent X, read Y".
function firstDifference(sent, read, path) {
  if (sent !== null && read !== null && typeof sent === 'object' && typeof read === 'object') {
    const keys = new Set([...Object.keys(sent), ...Object.keys(read)]);
    for (const key of keys) {
      const found = firstDifference(sent[key], read[key], `${path}/${key}`);
      if (found) return found;
    }
    return undefined;
  }
  if (sent === read) return undefined;
  const brief = (value) => (value === undefined ? 'nothing' : JSON.stringify(value).slice(0, 80));
  return `${path || '/'}: sent ${brief(sent)}, read ${brief(read)}`;
}


let failed = false;
for (const file of process.argv.slice(2)) {
  try {
    const body = fs.readFileSync(file);
    const Request = file.includes('.metrics.') ? MetricsRequest : TracesRequest;
    const decoded = file.endsWith('.json') ? decodeJson(body.toString('utf8'), Request)
                                           : decodeProtobuf(body, Request);
    process.stdout.write(JSON.stringify(decoded) + '\n');
  } catch (error) {
    process.stderr.write(`${file}: ${error.message}\n`);
    process.stdout.write('null\n');
    failed = true;
  }
}
// Not process.exit: it would cut off output still on its way into a pipe.
process.exitCode = failed ? 1 : 0;
