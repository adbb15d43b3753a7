// Result codes of the stack. Every fallible stack operation returns one of
// these as a signed 32-bit value: 0 is success, a negative value a failure.
// The OS, file and socket layers answer with small positive status values of
// their own (see UPNP_OS_* below and the socket layer's header).
#ifndef BASEUTILITY_UPNPRESULT_H
#define BASEUTILITY_UPNPRESULT_H

#include <cstdint>

enum : int32_t {
    UPNP_OK = 0,

    UPNP_E_GENERAL = -10200,          // null/invalid argument, missing object, failed step
    UPNP_E_MISSING_ARGUMENT = -10201, // a required argument or record field is missing
    UPNP_E_XML_WRITE = -10202,        // an element tree cannot be written as XML text
    UPNP_E_DIDL_ELEMENT = -10203,     // a DIDL-Lite object element has the wrong name
    UPNP_E_NOT_SUPPORTED = -10205,    // default body of an optional virtual operation
    UPNP_E_CONTINUE = -10207,         // not finished: goes on with a further step
    UPNP_E_NO_MEMORY = -10208,        // out of memory
    UPNP_E_END_OF_STREAM = -10209,    // end of stream or file
    UPNP_E_TASK_FINISHED = -10211,    // returned by a task's run step: delete the task
    UPNP_E_BAD_DESCRIPTION = -10212,  // a device description or SCPD cannot be used
    UPNP_E_PEER_CAPABILITY = -10213,  // the peer lacks a capability the upload needs

    UPNP_E_HTTP_STATUS_LINE = -10599,  // malformed HTTP status line
    UPNP_E_HTTP_REQUEST_LINE = -10600, // HTTP request line lacks its two blanks
    UPNP_E_HTTP_HEADER_WRITE = -10609, // writing an HTTP header line failed

    UPNP_E_XML_MALFORMED = -10698, // XML text is not well formed

    UPNP_E_STR_MISMATCH = -10800,       // the pattern differs at a character of the text
    UPNP_E_STR_END = -10801,            // the text ended first / position past the end
    UPNP_E_STR_NULL_PATTERN = -10802,   // the pattern is null
    UPNP_E_STR_NEGATIVE_START = -10803, // a start position is negative
    UPNP_E_STR_NOT_NUMBER = -10804,     // the text is not a number
    UPNP_E_STR_OUT_OF_RANGE = -10805,   // the number is out of range for its type
    UPNP_E_STR_NO_MEMORY = -10806,      // no memory for a case-folded copy

    UPNP_E_BAD_OBJECT_ID = -10900,       // object id is not valid hexadecimal text
    UPNP_E_DEFERRED = -10903,            // the HTTP answer is deferred; resumed later
    UPNP_E_BAD_SEARCH_CRITERIA = -10904, // unsupported or invalid search criteria

    // Outcomes of a socket read or write exchange: -11100 .. -11104 (socket layer).
    UPNP_E_SOCKET_FIRST = -11104,
    UPNP_E_SOCKET_LAST = -11100,
};

// Status values of the stack's OS layer and file layer.
enum : int32_t {
    UPNP_OS_OK = 0,
    UPNP_OS_FAILED = 1,
    UPNP_OS_BAD_ARGUMENT = 2,
    UPNP_OS_NO_MEMORY = 3,
    UPNP_OS_NOT_OPEN = 5,
};

#endif // BASEUTILITY_UPNPRESULT_H
