/*
 * Deletes the stream, request, auxiliary object and context that the record owns.
 */
#include "upnp/ssdp/ssdpnetconnector.h"

#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"

SsdpNetConnector::~SsdpNetConnector()
{
    delete stream;
    delete request;
    delete auxiliary;
    delete context;
}
