// The event task of a hosted service: every 50 ms it drops lapsed
// subscriptions and sends the queued events that are due.
#ifndef UPNP_GENA_SERVICEEVENTTASK_H
#define UPNP_GENA_SERVICEEVENTTASK_H

#include "baseutility/utask.h"
#include "upnp/description/service.h"

class Service::ServiceEventTask : public UTask
{
public:
    explicit ServiceEventTask(Service *service) : service(service) {}
    // Tells the service, whose field must not outlive the task.
    ~ServiceEventTask() override;
    ServiceEventTask(const ServiceEventTask &) = delete;
    ServiceEventTask &operator=(const ServiceEventTask &) = delete;

    int32_t DoRun() override;
    void Detach() { service = nullptr; }

private:
    Service *service;
};

#endif
