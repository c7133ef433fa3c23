#pragma once
// installtool's session mode ("installtool --session"): one tool process serves all the
// requests of an installer run, read from `input` and answered on `output` (SessionStream), one
// at a time, in the order sent. So the administrator's password is asked once per run, however
// long the run takes, and no two tools of one run ever work at once: the uninstaller's record is
// written from a journal that no earlier request still appends to. For the same reason the run's
// end ("End Run") removes the journal of a run whose installs the session served, and the
// session installs nothing more for that run.
//
// A STOP ends the request being run (a script with its whole process group, a copy at its next
// chunk, its partial copy removed); the request still replies and the session goes on, so the
// uninstaller can still be installed after a stop. The end of `input`, a malformed message or
// endToolSession() stops the running request and ends the session once it has replied.

// Serves until the session ends; returns the exit status (0, or 1 after a malformed message).
// Writes "READY" first.
int serveToolSession(int input, int output);

// Ends the session as the end of input would (async-signal-safe: installtool's SIGTERM handler).
void endToolSession();
