#pragma once

// What the tap engine shows: the tap pad's flash, the two beat lights and the readout.
// The floating panel implements it; tests implement it to watch what the engine shows.
// Main thread only.
struct BeatColour {
    double red = 0, green = 0, blue = 0;  // each 0..1
};

class BeatView {
public:
    virtual ~BeatView() = default;
    virtual void setPadState(bool on) = 0;
    virtual void setLightStates(bool left, bool right) = 0;
    virtual void showReadout(int bpm, BeatColour colour) = 0;
    // Paints what changed at once, so that a flash coincides with its tap or tick.
    virtual void redrawNow() = 0;
};
