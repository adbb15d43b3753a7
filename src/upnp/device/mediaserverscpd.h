// The service descriptions of the embedded media server, as the stack holds
// them: parsed into the service model at start, and written back from the
// model when a client fetches them.
#ifndef UPNP_DEVICE_MEDIASERVERSCPD_H
#define UPNP_DEVICE_MEDIASERVERSCPD_H

namespace mediaserver
{

extern const char kContentDirectoryType[];
extern const char kContentDirectoryId[];
extern const char kConnectionManagerType[];
extern const char kConnectionManagerId[];
// The registrar that media-receiver game consoles look for, in the form its
// clients expect; listed only in the description those clients get.
extern const char kRegistrarType[];
extern const char kRegistrarId[];

extern const char kContentDirectoryScpd[];
extern const char kConnectionManagerScpd[];
extern const char kRegistrarScpd[];

} // namespace mediaserver

#endif
