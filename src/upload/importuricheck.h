// Where the uploader lets a server send the file. A server answers
// CreateObject with the URL to post to; were any URL taken, a server (or
// whoever answers in its name) could have the PC post a local file to a third
// host of its choosing.
#ifndef UPLOAD_IMPORTURICHECK_H
#define UPLOAD_IMPORTURICHECK_H

class DeviceData;

// True when the import URI is an absolute URL whose host is the host the
// control point knows the server by (the host of its description URL, case
// ignored); any port of that host passes.
bool ImportUriNamesServer(const char *importUri, const DeviceData &server);

#endif
