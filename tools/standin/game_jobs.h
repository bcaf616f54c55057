// The stand-in's small economy for the core's jobs app (game_jobs.S, game_jobs_win32.cpp): a few
// cities with companies and their offers, the player's economy entry and truck, and the routines
// that make, accept and route a job.
#pragma once

namespace vorlan::standin {

#if defined(_WIN32)
// With `economy` the economy is laid out and its pointer set (a loaded profile); without it the
// pointer stays null, as in the game's menus.
void OpenGameJobs(bool economy);
// Once a frame: the accepted job's trailer gets its parking spot half a second after the accept,
// as the game places it; changes of the player's job print a line.
void RunGameJobsFrame(double t);
#endif

}  // namespace vorlan::standin
