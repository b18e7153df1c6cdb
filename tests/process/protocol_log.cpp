/*
 * Reads a compositor's log as text and follows one client's window through it. The log is first
 * cut into pairs of client and request, then searched for the application id, which yields the
 * client and its toplevel object. A second pass links that toplevel to its xdg_surface and
 * wl_surface, and watches the latter for a buffer and a commit.
 */
#include "tests/process/protocol_log.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// The requests in a compositor's protocol log, with the client that made each: a line
// "[time][proto] client 0x55e1 rq xdg_toplevel@14.set_title("...")" gives
// {"0x55e1", "xdg_toplevel@14.set_title("...")"}.
std::vector<std::pair<std::string, std::string>> Requests(const std::string& log)
{
    std::vector<std::pair<std::string, std::string>> requests;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t client = line.find("] client ");
        // If the client marker is missing, this search starts at npos and fails too. The offsets 9
        // and 4 below are the lengths of the two markers.
        const std::size_t rq = line.find(" rq ", client);
        if (client != std::string::npos && rq != std::string::npos)
            requests.emplace_back(line.substr(client + 9, rq - client - 9), line.substr(rq + 4));
    }
    return requests;
}

// The object a request is made on: "xdg_toplevel@14" of "xdg_toplevel@14.set_title(...)".
std::string Object(const std::string& request)
{
    return request.substr(0, request.find('.'));
}

} // namespace

Toplevel FindToplevel(const std::string& log, const std::string& appId)
{
    const auto requests = Requests(log);
    const auto named = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.second.ends_with(".set_app_id(\"" + appId + "\")");
    });
    if (named == requests.end())
        return {};
    const std::string& client = named->first;
    const std::string toplevel = Object(named->second);
    Toplevel t;
    t.found = true;
    std::map<std::string, std::string> surfaceOf; // xdg_surface@N -> wl_surface@M
    std::string surface;
    bool attached = false;
    // Starts again from the first request, because the surface and toplevel are created before the
    // application id is set on them.
    for (const auto& [by, request] : requests) {
        if (by != client)
            continue;
        const std::string title = toplevel + ".set_title(\"";
        if (request.starts_with(title))
            t.title = request.substr(title.size(), request.size() - title.size() - 2);
        const std::size_t newXdg = request.find(".get_xdg_surface(new id ");
        if (newXdg != std::string::npos) {
            // 24 is the length of the text searched for. From "new id xdg_surface@12,
            // wl_surface@9)" the map gets xdg_surface@12 -> wl_surface@9.
            const std::string args = request.substr(newXdg + 24);
            surfaceOf[args.substr(0, args.find(','))] =
                args.substr(args.find(", ") + 2, args.find(')') - args.find(", ") - 2);
        }
        if (request.ends_with(".get_toplevel(new id " + toplevel + ")"))
            surface = surfaceOf[Object(request)];
        if (!surface.empty() && request.starts_with(surface + ".attach(wl_buffer@"))
            attached = true;
        // A commit before any attach does not count: xdg-shell clients first commit without a
        // buffer to ask for their configuration.
        if (attached && request == surface + ".commit()")
            t.shown = true;
    }
    return t;
}
