// The stand-in's web part, on 127.0.0.1 only:
//   /          the server's root page, what the restart message's "../" link reaches
//   /kestrin/  the plugin's page: runs plugins\kestrin\Kestrin.exe with the query text as
//              its argument text, waits for it (at most 1.5 s) and shows include.aqx; once
//              the plugin system has stopped, it answers 503
#pragma once

// Binds once, as a real server does, and serves from threads of its own; returns at once, so
// the windows never wait for it. When the port is taken, it logs "listen-failed" and calls
// onNoPort from its thread.
void StartWebServer(unsigned short port, void (*onNoPort)());
// Frees the port. Any thread, any number of times.
void StopWebServer();
// The job plugins run in: one that ends whatever is in it when it is closed,
// and lets them start programs outside it with CREATE_BREAKAWAY_FROM_JOB or
// not; or one kept for accounting and limits only, which does neither.
enum class PluginJob { kKillOnCloseWithBreakaway, kKillOnClose, kAccountingOnly };
// From now on plugins run in such a job. Before StartWebServer.
void RunPluginsInJob(PluginJob kind);
// Stops the plugin system: ends every plugin run that still runs, each logged as
// "end-plugin", closes the plugins' job ("close-job"), which ends whatever is
// still in it where the job ends what it holds, and starts no more. Any
// thread, any number of times.
void StopPlugins();
