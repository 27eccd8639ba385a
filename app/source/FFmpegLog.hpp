#pragma once

// FFmpeg's own log, which it prints on standard error unless told otherwise. The window shows what the
// library has to say about a file on its row; FFmpeg's lines ("Failed to find decoder for stream #2", the
// encoder's thread advice) would only reach a terminal the application happened to be started from.
class FFmpegLog {
public:
    // Keeps FFmpeg quiet for the rest of the process; may be called from any thread, any number of times.
    static void silence();
};
