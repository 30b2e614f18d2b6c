#pragma once
// The cipher library's (OpenSSL's) state for the whole process.
//
// Left to itself, the library frees that state at exit, from a handler that
// it registers with atexit() when it is first used, and with it the list of
// what every thread has to undo when it ends. Threads may still be ending
// then: Qt starts its threads detached, and QThread::wait() and
// QThreadPool::waitForDone() (so the ends of SessionStore and of
// QCoreApplication too) return before such a thread has run its thread-exit
// destructors, the library's among them. A thread that sealed or opened the
// session and ends as the program quits then frees its part of that list a
// second time, and the heap breaks (glibc aborts at a later free with
// "malloc_consolidate(): invalid chunk size").
//
// So the library is set up without that handler: its state stays until the
// process is gone, and a thread that ends late finds it whole.
namespace korvantis {

// Sets the library up so. Only the library's first set-up in a process
// decides this, and any call into it sets it up: main() calls this first
// thing, and each use of the library here calls it before its first call.
void initCryptoLibrary();

}  // namespace korvantis
