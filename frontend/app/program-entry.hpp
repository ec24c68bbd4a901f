#pragma once

/* The process entry: what main does from the first instruction to the event loop and from its end to exit. */

class LogFile;
class QAccessibleInterface;
class QObject;
class QString;

/* The body of main: hooks, command line, marker files, sentinel, run_program, then the exit order (sentinel,
 * leak count, log handler, relaunch); returns the process exit code. */
int TavixMain(int argc, char *argv[]);

/* Creates the application, initialises it, takes the single-instance guard, opens the log and runs the event loop;
 * returns its exit code, 0 when the start was declined, -1 after a start-up error (also when the engine did not
 * start). */
int run_program(LogFile &logFile, int argc, char *argv[]);

/* The accessibility factory: the mixer's volume sliders read out their dB value; null for every other object. */
QAccessibleInterface *CreateAccessibleInterface(const QString &className, QObject *object);
