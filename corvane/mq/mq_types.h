/* Elementary MQ types with the 64-bit sizes that queue managers use on
 * Linux x86-64 and Windows x64. MQLONG is a fixed 32-bit type: `long` would
 * be 8 bytes on LP64 and shift every offset. */
#ifndef CORVANE_MQ_MQ_TYPES_H
#define CORVANE_MQ_MQ_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef char MQCHAR;
typedef unsigned char MQBYTE;
typedef int32_t MQLONG;
typedef uint32_t MQULONG;
typedef int64_t MQINT64;
typedef int8_t MQINT8;
typedef int16_t MQINT16;
typedef int32_t MQINT32;
typedef float MQFLOAT32;
typedef double MQFLOAT64;
typedef MQLONG MQBOOL;
typedef MQLONG MQHCONN;
typedef MQLONG MQHOBJ;
typedef MQINT64 MQHMSG;
typedef MQLONG MQPID;
typedef MQLONG MQTID;
typedef void* MQPTR;
typedef void* PMQVOID;
typedef MQLONG* PMQLONG;
typedef MQHCONN* PMQHCONN;
typedef MQHOBJ* PMQHOBJ;
typedef MQHMSG* PMQHMSG;
typedef MQCHAR* PMQCHAR;
typedef PMQVOID* PPMQVOID;
typedef PMQLONG* PPMQLONG;
typedef PMQHOBJ* PPMQHOBJ;
typedef PMQHCONN* PPMQHCONN;

/* A generic exit function pointer as MQXEP takes it; the concrete exit
 * signatures are in mq_exits.h. */
typedef void (*PMQFUNC)(void);

#ifdef __cplusplus
}
#endif

#endif
