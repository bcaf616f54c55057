// Placeholder for the web data (status, deliveries) that the tablet pages read; replaced by the
// real poller. Only the names the tablet uses are declared here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorlan {

struct WebPlayer {
    int id = 0;
    std::string name;
    bool in_world = false;
    double x = 0;
    double z = 0;
    float heading = 0;
    float speed = 0;
    bool has_job = false;
    std::string cargo_id;
    std::string cargo;
    std::string source_company_id;
    std::string source_company;
    std::string source_city_id;
    std::string source_city;
    std::string destination_company_id;
    std::string destination_company;
    std::string destination_city_id;
    std::string destination_city;
    int64_t income = 0;
    int km = 0;
    bool loaded = false;
    int ping = -1;
    bool flag = false;
    std::string tag;
    std::string tag_colour;
};

struct WebDelivery {
    int64_t time = 0;
    std::string who;
    std::string kind;
    std::string cargo;
    std::string from;
    std::string to;
    int64_t revenue = 0;
    int km = 0;
    float damage = 0;
};

struct WebStand {
    bool valid = false;
    int32_t online = 0;
    std::string server_name;
    std::vector<WebPlayer> players;
    std::vector<WebDelivery> deliveries;
};

void WebDataStart();
void WebDataStop();
std::shared_ptr<const WebStand> GetWebStand();
void SetWebTabletOpen(bool open);
std::wstring WebAddress();

}  // namespace vorlan
