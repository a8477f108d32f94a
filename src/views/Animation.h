#pragma once

#include <vector>

// How a value travels to a new target: at once, along a cubic Bézier timing curve over a fixed duration, or
// as a damped spring that starts at rest. Pure: the position is a function of the time since the start.
class Curve {
public:
    static Curve immediate();
    static Curve easeOut(double duration); // Bézier (0, 0) (0.58, 1)
    static Curve easeIn(double duration);  // Bézier (0.42, 0) (1, 1)
    // A unit-mass spring given by its response (the period of the undamped oscillation, seconds) and its
    // damping fraction (1 = critically damped).
    static Curve spring(double response, double dampingFraction);
    static Curve interpolatingSpring(double mass, double stiffness, double damping);

    // The value `elapsed` seconds after a move from `from` to `to` began.
    double value(double elapsed, double from, double to) const;
    // Whether the move has come to rest (within a small fraction of a unit) by then.
    bool finished(double elapsed, double from, double to) const;

private:
    enum class Kind { immediate, bezier, spring };
    Kind m_kind = Kind::immediate;
    double m_duration = 0;
    double m_x1 = 0, m_y1 = 0, m_x2 = 1, m_y2 = 1;
    double m_mass = 1, m_stiffness = 0, m_damping = 0;

    double bezierProgress(double fraction) const;
    double springDisplacement(double elapsed, double start) const;
    double springSettleTime(double start) const;
};

// A value animated through commands "from time t, go to this target along this curve". Commands may be
// given for the future (a return to rest scheduled after a nudge); each starts from wherever the value is at
// its own start time. Times are seconds on one clock; read the value for times no earlier than the last
// command given for "now".
class AnimatedValue {
public:
    explicit AnimatedValue(double value = 0);

    void set(double at, double value);
    void animate(double at, double target, const Curve &curve);

    double value(double at) const;
    double target() const;
    bool isAnimating(double at) const;

private:
    struct Transition {
        double start = 0;
        double from = 0;
        double to = 0;
        Curve curve = Curve::immediate();
        double value(double at) const;
    };
    struct Command {
        double at;
        double target;
        Curve curve;
    };
    // The transition running at `at`, with every command up to then applied.
    Transition transitionAt(double at) const;
    void foldUntil(double at);

    Transition m_current;
    std::vector<Command> m_pending; // sorted by start time, ties in the order given
};
