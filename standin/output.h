// The stand-in's two outputs: standin.log beside the executable, which the tests
// read, and the console, which a person reads.
#pragma once

#include <string>

// Whole milliseconds of SteadyMs(), the log's t= fields.
long long LogMs();

// Appends one line to standin.log.
void Log(const std::string& line);
// Writes one line, with time and process id, to the console when there is one.
void Say(const std::string& line);
