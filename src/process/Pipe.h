#pragma once

// A pipe whose ends close with this object and on exec, so that a child gets an end only when it
// is handed over explicitly (see Spawn::redirect). Reading does not block; writing does.
class Pipe {
  public:
    // Throws std::system_error (generic category) when the system has no pipe to give.
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Asks for a pipe that holds `bytes`, where the system lets a pipe's size be set (Linux); a
    // refused size, or a system without the setting, leaves the pipe as it is.
    void setCapacity(int bytes);

    int readEnd() const { return m_ends[0]; }
    int writeEnd() const { return m_ends[1]; }
    // Closes this process's write end, so the reader sees the end of the data once the other
    // writers (a child) have closed theirs.
    void closeWriteEnd();
    // The read end, which the caller closes from now on.
    int takeReadEnd();

  private:
    int m_ends[2] = {-1, -1};
};
