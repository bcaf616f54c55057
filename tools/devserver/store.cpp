#include "tools/devserver/store.h"

#include <sqlite3.h>

namespace vorlan::devserver {

namespace {

// Write-ahead log with a full sync on commit: a commit that returned is on disk, and a process
// killed in the middle of one leaves the previous state.
constexpr const char* kSchema = R"(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=FULL;
PRAGMA foreign_keys=ON;
CREATE TABLE IF NOT EXISTS spelers(speler TEXT PRIMARY KEY, naam TEXT NOT NULL, gezien INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS vrienden(a TEXT NOT NULL, b TEXT NOT NULL, PRIMARY KEY(a, b));
CREATE TABLE IF NOT EXISTS verzoeken(van TEXT NOT NULL, aan TEXT NOT NULL, tijd INTEGER NOT NULL,
  PRIMARY KEY(van, aan));
CREATE TABLE IF NOT EXISTS berichten(nr INTEGER PRIMARY KEY AUTOINCREMENT, van TEXT NOT NULL,
  aan TEXT NOT NULL, tijd INTEGER NOT NULL, tekst TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS berichten_paar ON berichten(van, aan);
CREATE TABLE IF NOT EXISTS bedrijven(nr INTEGER PRIMARY KEY AUTOINCREMENT, tag TEXT NOT NULL UNIQUE COLLATE NOCASE,
  naam TEXT NOT NULL, kleur TEXT NOT NULL, eigenaar TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS leden(speler TEXT PRIMARY KEY,
  bedrijf INTEGER NOT NULL REFERENCES bedrijven(nr) ON DELETE CASCADE, sinds INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS uitnodigingen(bedrijf INTEGER NOT NULL REFERENCES bedrijven(nr) ON DELETE CASCADE,
  speler TEXT NOT NULL, door TEXT NOT NULL, PRIMARY KEY(bedrijf, speler));
CREATE TABLE IF NOT EXISTS uitsluitingen(speler TEXT PRIMARY KEY, tot INTEGER NOT NULL, ban INTEGER NOT NULL,
  reden TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS dempingen(speler TEXT PRIMARY KEY, tot INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS rechten(speler TEXT PRIMARY KEY, beheerder INTEGER NOT NULL);
)";

std::string Column(sqlite3_stmt* s, int i) {
    const unsigned char* t = sqlite3_column_text(s, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, i)))
             : std::string();
}

}  // namespace

// One use of a prepared statement: binds in order, steps, and resets it when done.
class Store::Query {
public:
    Query(Store& store, const char* sql) : store_(store), s_(store.Prepared(sql)) {}
    ~Query() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    Query& Text(std::string_view v) {
        if (s_) sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& Int(int64_t v) {
        if (s_) sqlite3_bind_int64(s_, ++n_, v);
        return *this;
    }
    // A row is ready.
    bool Row() {
        if (!s_) return false;
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) store_.Fail("stap");
        return false;
    }
    // A statement without rows ran through.
    bool Run() {
        if (!s_) return false;
        int rc = sqlite3_step(s_);
        if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
        store_.Fail("stap");
        return false;
    }
    std::string S(int i) const { return Column(s_, i); }
    int64_t I(int i) const { return sqlite3_column_int64(s_, i); }

private:
    Store& store_;
    sqlite3_stmt* s_;
    int n_ = 0;
};

Store::~Store() {
    for (auto& [sql, s] : statements_) sqlite3_finalize(s);
    if (db_) sqlite3_close(db_);
}

bool Store::Open(const std::string& path, std::string& error) {
    const std::string name = path.empty() ? ":memory:" : path;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        error = "database " + name + " niet te openen: " + (db ? sqlite3_errmsg(db) : "geen geheugen");
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 2000);
    char* msg = nullptr;
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
        error = "database " + name + ": " + (msg ? msg : "schema niet te maken");
        sqlite3_free(msg);
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    return true;
}

std::string Store::TakeError() {
    std::string e;
    e.swap(error_);
    return e;
}

void Store::Fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + ": " + sqlite3_errmsg(db_);
}

sqlite3_stmt* Store::Prepared(const char* sql) {
    if (!db_) return nullptr;
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        Fail("voorbereiden");
        return nullptr;
    }
    statements_[sql] = s;
    return s;
}

bool Store::Exec(const char* sql) { return Query(*this, sql).Run(); }
bool Store::Begin() { return Exec("BEGIN IMMEDIATE"); }
bool Store::Commit(bool ok) {
    if (ok && Exec("COMMIT")) return true;
    Exec("ROLLBACK");
    return false;
}

// ---- Players --------------------------------------------------------------------------------------

void Store::SeePlayer(const std::string& player, const std::string& name, int64_t now) {
    Query(*this,
          "INSERT INTO spelers(speler, naam, gezien) VALUES(?, ?, ?) "
          "ON CONFLICT(speler) DO UPDATE SET naam = excluded.naam, gezien = excluded.gezien")
        .Text(player)
        .Text(name)
        .Int(now)
        .Run();
}

std::optional<std::string> Store::NameOf(const std::string& player) {
    Query q(*this, "SELECT naam FROM spelers WHERE speler = ?");
    q.Text(player);
    if (q.Row()) return q.S(0);
    return std::nullopt;
}

// ---- Friends ----------------------------------------------------------------------------------------

namespace {
std::pair<const std::string&, const std::string&> Ordered(const std::string& a, const std::string& b) {
    if (a < b) return {a, b};
    return {b, a};
}
}  // namespace

bool Store::AreFriends(const std::string& a, const std::string& b) {
    auto [x, y] = Ordered(a, b);
    Query q(*this, "SELECT 1 FROM vrienden WHERE a = ? AND b = ?");
    q.Text(x).Text(y);
    return q.Row();
}

std::vector<std::string> Store::FriendsOf(const std::string& player) {
    std::vector<std::string> out;
    Query q(*this, "SELECT b FROM vrienden WHERE a = ?1 UNION SELECT a FROM vrienden WHERE b = ?1");
    q.Text(player);
    while (q.Row()) out.push_back(q.S(0));
    return out;
}

bool Store::AddFriends(const std::string& a, const std::string& b) {
    auto [x, y] = Ordered(a, b);
    if (!Begin()) return false;
    bool ok = Query(*this, "INSERT OR IGNORE INTO vrienden(a, b) VALUES(?, ?)").Text(x).Text(y).Run() &&
              Query(*this, "DELETE FROM verzoeken WHERE (van = ?1 AND aan = ?2) OR (van = ?2 AND aan = ?1)")
                  .Text(a)
                  .Text(b)
                  .Run();
    return Commit(ok);
}

bool Store::RemoveFriends(const std::string& a, const std::string& b) {
    auto [x, y] = Ordered(a, b);
    return Query(*this, "DELETE FROM vrienden WHERE a = ? AND b = ?").Text(x).Text(y).Run();
}

bool Store::HasRequest(const std::string& from, const std::string& to) {
    Query q(*this, "SELECT 1 FROM verzoeken WHERE van = ? AND aan = ?");
    q.Text(from).Text(to);
    return q.Row();
}

bool Store::AddRequest(const std::string& from, const std::string& to, int64_t now) {
    return Query(*this, "INSERT OR IGNORE INTO verzoeken(van, aan, tijd) VALUES(?, ?, ?)")
        .Text(from)
        .Text(to)
        .Int(now)
        .Run();
}

bool Store::RemoveRequest(const std::string& from, const std::string& to) {
    return Query(*this, "DELETE FROM verzoeken WHERE van = ? AND aan = ?").Text(from).Text(to).Run();
}

std::vector<std::string> Store::RequestsTo(const std::string& to) {
    std::vector<std::string> out;
    Query q(*this, "SELECT van FROM verzoeken WHERE aan = ? ORDER BY tijd, van");
    q.Text(to);
    while (q.Row()) out.push_back(q.S(0));
    return out;
}

size_t Store::CountRequestsTo(const std::string& to) {
    Query q(*this, "SELECT COUNT(*) FROM verzoeken WHERE aan = ?");
    q.Text(to);
    return q.Row() ? static_cast<size_t>(q.I(0)) : 0;
}

// ---- Messages ---------------------------------------------------------------------------------------

bool Store::AddMessage(const StoredMessage& m, size_t keep) {
    if (!Begin()) return false;
    bool ok = Query(*this, "INSERT INTO berichten(van, aan, tijd, tekst) VALUES(?, ?, ?, ?)")
                  .Text(m.from)
                  .Text(m.to)
                  .Int(m.time)
                  .Text(m.text)
                  .Run() &&
              Query(*this,
                    "DELETE FROM berichten WHERE ((van = ?1 AND aan = ?2) OR (van = ?2 AND aan = ?1)) AND nr NOT IN "
                    "(SELECT nr FROM berichten WHERE (van = ?1 AND aan = ?2) OR (van = ?2 AND aan = ?1) "
                    "ORDER BY nr DESC LIMIT ?3)")
                  .Text(m.from)
                  .Text(m.to)
                  .Int(static_cast<int64_t>(keep))
                  .Run();
    return Commit(ok);
}

std::vector<StoredMessage> Store::Messages(const std::string& player, const std::string& friend_, size_t limit) {
    std::vector<StoredMessage> out;
    Query q(*this,
            "SELECT van, aan, tijd, tekst FROM (SELECT * FROM berichten WHERE (van = ?1 AND aan = ?2) OR "
            "(van = ?2 AND aan = ?1) ORDER BY nr DESC LIMIT ?3) ORDER BY nr");
    q.Text(player).Text(friend_).Int(static_cast<int64_t>(limit));
    while (q.Row()) out.push_back({q.S(0), q.S(1), q.I(2), q.S(3)});
    return out;
}

// ---- Companies --------------------------------------------------------------------------------------

std::optional<StoredCompany> Store::CompanyOf(const std::string& player) {
    Query q(*this,
            "SELECT b.nr, b.tag, b.naam, b.kleur, b.eigenaar FROM leden l JOIN bedrijven b ON b.nr = l.bedrijf "
            "WHERE l.speler = ?");
    q.Text(player);
    if (q.Row()) return StoredCompany{q.I(0), q.S(1), q.S(2), q.S(3), q.S(4)};
    return std::nullopt;
}

std::optional<StoredCompany> Store::Company(int64_t id) {
    Query q(*this, "SELECT nr, tag, naam, kleur, eigenaar FROM bedrijven WHERE nr = ?");
    q.Int(id);
    if (q.Row()) return StoredCompany{q.I(0), q.S(1), q.S(2), q.S(3), q.S(4)};
    return std::nullopt;
}

bool Store::TagTaken(const std::string& tag) {
    Query q(*this, "SELECT 1 FROM bedrijven WHERE tag = ?");
    q.Text(tag);
    return q.Row();
}

int64_t Store::FoundCompany(const std::string& tag, const std::string& name, const std::string& colour,
                            const std::string& owner, int64_t now) {
    if (!Begin()) return 0;
    bool ok = Query(*this, "INSERT INTO bedrijven(tag, naam, kleur, eigenaar) VALUES(?, ?, ?, ?)")
                  .Text(tag)
                  .Text(name)
                  .Text(colour)
                  .Text(owner)
                  .Run();
    const int64_t id = ok ? sqlite3_last_insert_rowid(db_) : 0;
    ok = ok &&
         Query(*this, "INSERT INTO leden(speler, bedrijf, sinds) VALUES(?, ?, ?)").Text(owner).Int(id).Int(now).Run() &&
         Query(*this, "DELETE FROM uitnodigingen WHERE speler = ?").Text(owner).Run();
    return Commit(ok) ? id : 0;
}

bool Store::SetColour(int64_t company, const std::string& colour) {
    return Query(*this, "UPDATE bedrijven SET kleur = ? WHERE nr = ?").Text(colour).Int(company).Run();
}

bool Store::SetOwner(int64_t company, const std::string& owner) {
    return Query(*this, "UPDATE bedrijven SET eigenaar = ? WHERE nr = ?").Text(owner).Int(company).Run();
}

bool Store::DissolveCompany(int64_t company) {
    // Members and invitations go with it (foreign keys with cascade).
    return Query(*this, "DELETE FROM bedrijven WHERE nr = ?").Int(company).Run();
}

std::vector<StoredMember> Store::Members(int64_t company) {
    std::vector<StoredMember> out;
    Query q(*this, "SELECT speler, sinds FROM leden WHERE bedrijf = ? ORDER BY sinds, rowid");
    q.Int(company);
    while (q.Row()) out.push_back({q.S(0), q.I(1)});
    return out;
}

bool Store::AddMember(int64_t company, const std::string& player, int64_t now) {
    if (!Begin()) return false;
    bool ok = Query(*this, "INSERT INTO leden(speler, bedrijf, sinds) VALUES(?, ?, ?)")
                  .Text(player)
                  .Int(company)
                  .Int(now)
                  .Run() &&
              Query(*this, "DELETE FROM uitnodigingen WHERE speler = ?").Text(player).Run();
    return Commit(ok);
}

bool Store::RemoveMember(const std::string& player) {
    return Query(*this, "DELETE FROM leden WHERE speler = ?").Text(player).Run();
}

bool Store::AddInvitation(const StoredInvitation& inv) {
    return Query(*this, "INSERT OR REPLACE INTO uitnodigingen(bedrijf, speler, door) VALUES(?, ?, ?)")
        .Int(inv.company)
        .Text(inv.player)
        .Text(inv.by_name)
        .Run();
}

bool Store::HasInvitation(int64_t company, const std::string& player) {
    Query q(*this, "SELECT 1 FROM uitnodigingen WHERE bedrijf = ? AND speler = ?");
    q.Int(company).Text(player);
    return q.Row();
}

bool Store::RemoveInvitation(int64_t company, const std::string& player) {
    return Query(*this, "DELETE FROM uitnodigingen WHERE bedrijf = ? AND speler = ?").Int(company).Text(player).Run();
}

bool Store::RemoveInvitationsOf(const std::string& player) {
    return Query(*this, "DELETE FROM uitnodigingen WHERE speler = ?").Text(player).Run();
}

std::vector<StoredInvitation> Store::InvitationsOf(const std::string& player) {
    std::vector<StoredInvitation> out;
    Query q(*this, "SELECT bedrijf, speler, door FROM uitnodigingen WHERE speler = ? ORDER BY bedrijf");
    q.Text(player);
    while (q.Row()) out.push_back({q.I(0), q.S(1), q.S(2)});
    return out;
}

// ---- Bans, mutes, rights ----------------------------------------------------------------------------

bool Store::SetExclusion(const std::string& player, const StoredExclusion& e) {
    return Query(*this, "INSERT OR REPLACE INTO uitsluitingen(speler, tot, ban, reden) VALUES(?, ?, ?, ?)")
        .Text(player)
        .Int(e.until)
        .Int(e.ban ? 1 : 0)
        .Text(e.reason)
        .Run();
}

bool Store::RemoveExclusion(const std::string& player) {
    return Query(*this, "DELETE FROM uitsluitingen WHERE speler = ?").Text(player).Run();
}

std::map<std::string, StoredExclusion> Store::Exclusions() {
    std::map<std::string, StoredExclusion> out;
    Query q(*this, "SELECT speler, tot, ban, reden FROM uitsluitingen");
    while (q.Row()) out[q.S(0)] = {q.I(1), q.I(2) != 0, q.S(3)};
    return out;
}

bool Store::SetMute(const std::string& player, int64_t until) {
    return Query(*this, "INSERT OR REPLACE INTO dempingen(speler, tot) VALUES(?, ?)").Text(player).Int(until).Run();
}

bool Store::RemoveMute(const std::string& player) {
    return Query(*this, "DELETE FROM dempingen WHERE speler = ?").Text(player).Run();
}

std::map<std::string, int64_t> Store::Mutes() {
    std::map<std::string, int64_t> out;
    Query q(*this, "SELECT speler, tot FROM dempingen");
    while (q.Row()) out[q.S(0)] = q.I(1);
    return out;
}

bool Store::SetRight(const std::string& player, bool admin) {
    return Query(*this, "INSERT OR REPLACE INTO rechten(speler, beheerder) VALUES(?, ?)")
        .Text(player)
        .Int(admin ? 1 : 0)
        .Run();
}

std::map<std::string, bool> Store::Rights() {
    std::map<std::string, bool> out;
    Query q(*this, "SELECT speler, beheerder FROM rechten");
    while (q.Row()) out[q.S(0)] = q.I(1) != 0;
    return out;
}

}  // namespace vorlan::devserver
