#include "exit/api_exits.h"

extern "C" void PutBefore(PMQAXP, PMQAXC, PMQHCONN, PMQHOBJ, PPMQMD, PPMQPMO, PMQLONG,
                          PPMQVOID, PMQLONG, PMQLONG) {}
extern "C" void PutAfter(PMQAXP, PMQAXC, PMQHCONN, PMQHOBJ, PPMQMD, PPMQPMO, PMQLONG,
                         PPMQVOID, PMQLONG, PMQLONG) {}
extern "C" void Put1Before(PMQAXP, PMQAXC, PMQHCONN, PPMQOD, PPMQMD, PPMQPMO, PMQLONG,
                           PPMQVOID, PMQLONG, PMQLONG) {}
extern "C" void Put1After(PMQAXP, PMQAXC, PMQHCONN, PPMQOD, PPMQMD, PPMQPMO, PMQLONG,
                          PPMQVOID, PMQLONG, PMQLONG) {}
