// What the dev server remembers across restarts: players it has seen, friends, friend requests,
// direct messages, companies with their members and invitations, bans, mutes and admin rights
// given or taken in the game. One SQLite database (a file named in the config, or in memory), every
// statement prepared once with bound parameters, every change its own transaction, so that a
// server killed at any moment leaves the committed rows and a sound file.
//
// Players are known by the SHA-256 of their key, never by the key itself: the file need not hold
// anybody's secret. Times are wall-clock milliseconds since 1970 (-1 = no end).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vorlan::devserver {

struct StoredCompany {
    int64_t id = 0;
    std::string tag, name, colour, owner;  // owner: key hash
};

struct StoredMember {
    std::string player;  // key hash
    int64_t since = 0;
};

struct StoredInvitation {
    int64_t company = 0;
    std::string player, by_name;
};

struct StoredMessage {
    std::string from, to;  // key hashes
    int64_t time = 0;
    std::string text;
};

struct StoredExclusion {
    int64_t until = -1;
    bool ban = false;
    std::string reason;
};

class Store {
public:
    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();

    // Opens (creating when needed) the database at `path`; empty = in memory. False with a readable
    // reason in `error`; the store then keeps nothing and every call below does nothing.
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return db_ != nullptr; }
    // The last failure of a statement since Open, for the log; empty when none.
    std::string TakeError();

    // Players: the name last seen with a key.
    void SeePlayer(const std::string& player, const std::string& name, int64_t now);
    std::optional<std::string> NameOf(const std::string& player);

    // Friends (unordered pairs) and requests (from -> to).
    bool AreFriends(const std::string& a, const std::string& b);
    std::vector<std::string> FriendsOf(const std::string& player);
    bool AddFriends(const std::string& a, const std::string& b);
    bool RemoveFriends(const std::string& a, const std::string& b);
    bool HasRequest(const std::string& from, const std::string& to);
    bool AddRequest(const std::string& from, const std::string& to, int64_t now);
    bool RemoveRequest(const std::string& from, const std::string& to);
    // Requesters of `to`, oldest first.
    std::vector<std::string> RequestsTo(const std::string& to);
    size_t CountRequestsTo(const std::string& to);

    // Direct messages: only the newest `keep` between two players stay.
    bool AddMessage(const StoredMessage& m, size_t keep);
    // Between `player` and `friend_`, the newest `limit`, oldest first.
    std::vector<StoredMessage> Messages(const std::string& player, const std::string& friend_, size_t limit);

    // Companies.
    std::optional<StoredCompany> CompanyOf(const std::string& player);
    std::optional<StoredCompany> Company(int64_t id);
    bool TagTaken(const std::string& tag);
    // The new company's id, with the owner as its first member; 0 on failure.
    int64_t FoundCompany(const std::string& tag, const std::string& name, const std::string& colour,
                         const std::string& owner, int64_t now);
    bool SetColour(int64_t company, const std::string& colour);
    bool SetOwner(int64_t company, const std::string& owner);
    bool DissolveCompany(int64_t company);
    // Oldest first.
    std::vector<StoredMember> Members(int64_t company);
    bool AddMember(int64_t company, const std::string& player, int64_t now);
    bool RemoveMember(const std::string& player);
    bool AddInvitation(const StoredInvitation& inv);
    bool HasInvitation(int64_t company, const std::string& player);
    bool RemoveInvitation(int64_t company, const std::string& player);
    bool RemoveInvitationsOf(const std::string& player);
    std::vector<StoredInvitation> InvitationsOf(const std::string& player);

    // Bans and kicks, mutes (-1 = until lifted), rights given (true) or taken (false) in the game.
    bool SetExclusion(const std::string& player, const StoredExclusion& e);
    bool RemoveExclusion(const std::string& player);
    std::map<std::string, StoredExclusion> Exclusions();
    bool SetMute(const std::string& player, int64_t until);
    bool RemoveMute(const std::string& player);
    std::map<std::string, int64_t> Mutes();
    bool SetRight(const std::string& player, bool admin);
    std::map<std::string, bool> Rights();

private:
    class Query;
    sqlite3_stmt* Prepared(const char* sql);
    bool Exec(const char* sql);
    void Fail(const char* what);
    // A change of several statements as one transaction.
    bool Begin();
    bool Commit(bool ok);

    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> statements_;
    std::string error_;
};

}  // namespace vorlan::devserver
