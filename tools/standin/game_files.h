// The stand-in game's file system (Windows build): the pools named as the game's, open_archive,
// the zip constructor and mount (game_files.S) that the core finds and hooks, the stand-in's own
// mounts at start-up, and game.log.txt in the game's home folder, written the way the game writes
// it. Off unless one of its options is given.
#pragma once

namespace vorlan::standin {

// Takes argv[i] (and its value) when it is an option of the file system: 1 taken, 0 not ours,
// -1 a bad value (printed).
int ParseGameFilesOption(int argc, char** argv, int& i);
// Right after the core is loaded: game.log.txt begun, the pools made, the scs archives mounted.
void StartGameFiles();
// Once per frame at t seconds into the drive: the user pool and the profile's DLCs, the profile
// chosen, a save loaded, the log started over, as scripted.
void GameFilesFrame(double t);

}  // namespace vorlan::standin
