#pragma once
// Appium's UiAutomator2 server as it answers on device port 6790: a table of routes, one
// handler each (uia2_server.cpp), to be read against the server's own handlers
// (FindElement, Source, SendKeysToElement, Click, W3CActions, ...). Elements are
// references to nodes by their path: one whose node is gone from the window answers "stale
// element reference". Looks wait for a quiet screen as the server does, and actions take
// their time, on the phone's clock (coroutines on the scheduler).
#include "http.h"
#include "task.h"

#include <map>
#include <string>
#include <vector>

namespace phonesim {

class Device;

// The server's process: its session, the elements it handed out, its settings.
class Uia2Server {
public:
    explicit Uia2Server(Device& d)
        : device(d)
    {
    }
    Task<HttpResponse> handle(HttpRequest request);
    // The process died: sessions, elements and settings are gone.
    void reset();

    struct ElementRef {
        std::vector<int> path; // child indexes from the window's root
        std::string cls;
        std::string id;
    };
    Device& device;
    std::string session;
    long next_session = 1;
    long next_element = 1;
    std::map<std::string, ElementRef> elements;
    int wait_for_idle_ms = 10000;
};

} // namespace phonesim
