// Placeholder: no poller yet; the tablet sees an unreachable server.
#include "core/tablet/web_data.h"

namespace vorlan {

void WebDataStart() {}
void WebDataStop() {}
std::shared_ptr<const WebStand> GetWebStand() { return std::make_shared<const WebStand>(); }
void SetWebTabletOpen(bool) {}
std::wstring WebAddress() { return L"http://127.0.0.1:8080"; }

}  // namespace vorlan
