#include "Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
// A move counts as settled once it stays within this distance of its target (degrees, pixels, fractions).
constexpr double restTolerance = 0.01;
// Times computed from whole milliseconds land a hair short of a duration they should reach.
constexpr double timeSlack = 1e-6;
} // namespace

Curve Curve::immediate() {
    return Curve();
}

Curve Curve::easeOut(double duration) {
    Curve c;
    c.m_kind = duration > 0 ? Kind::bezier : Kind::immediate;
    c.m_duration = duration;
    c.m_x1 = 0, c.m_y1 = 0, c.m_x2 = 0.58, c.m_y2 = 1;
    return c;
}

Curve Curve::easeIn(double duration) {
    Curve c = easeOut(duration);
    c.m_x1 = 0.42, c.m_y1 = 0, c.m_x2 = 1, c.m_y2 = 1;
    return c;
}

Curve Curve::spring(double response, double dampingFraction) {
    const double omega = 2 * std::numbers::pi / std::max(response, 1e-6);
    return interpolatingSpring(1, omega * omega, 2 * dampingFraction * omega);
}

Curve Curve::interpolatingSpring(double mass, double stiffness, double damping) {
    Curve c;
    c.m_kind = stiffness > 0 && mass > 0 ? Kind::spring : Kind::immediate;
    c.m_mass = mass, c.m_stiffness = stiffness, c.m_damping = damping;
    return c;
}

double Curve::bezierProgress(double fraction) const {
    // x(s) = fraction solved by bisection (x is monotonic for these control points), then y(s).
    auto coordinate = [](double s, double p1, double p2) {
        const double r = 1 - s;
        return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
    };
    double low = 0, high = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (coordinate(mid, m_x1, m_x2) < fraction ? low : high) = mid;
    }
    return coordinate((low + high) / 2, m_y1, m_y2);
}

// Displacement from the target of a spring released at rest `start` away from it.
double Curve::springDisplacement(double t, double start) const {
    const double omega0 = std::sqrt(m_stiffness / m_mass);
    const double zeta = m_damping / (2 * std::sqrt(m_stiffness * m_mass));
    if (zeta < 1) {
        const double omegaD = omega0 * std::sqrt(1 - zeta * zeta);
        return std::exp(-zeta * omega0 * t) *
               (start * std::cos(omegaD * t) + zeta * omega0 * start / omegaD * std::sin(omegaD * t));
    }
    if (zeta == 1)
        return std::exp(-omega0 * t) * start * (1 + omega0 * t);
    const double root = std::sqrt(zeta * zeta - 1);
    const double r1 = -omega0 * (zeta - root), r2 = -omega0 * (zeta + root);
    const double a = -r2 * start / (r1 - r2);
    return a * std::exp(r1 * t) + (start - a) * std::exp(r2 * t);
}

// When the envelope of the oscillation has shrunk below the rest tolerance.
double Curve::springSettleTime(double start) const {
    const double omega0 = std::sqrt(m_stiffness / m_mass);
    const double zeta = m_damping / (2 * std::sqrt(m_stiffness * m_mass));
    if (zeta <= 0)
        return INFINITY;
    double decay = zeta * omega0;
    double envelope = std::abs(start);
    if (zeta < 1)
        envelope *= 1 + zeta / std::sqrt(1 - zeta * zeta);
    else {
        decay = omega0 * (zeta - std::sqrt(zeta * zeta - 1));
        envelope *= 2 * zeta + 1;
    }
    if (envelope <= restTolerance)
        return 0;
    return std::log(envelope / restTolerance) / decay;
}

double Curve::value(double elapsed, double from, double to) const {
    if (elapsed <= 0)
        return m_kind == Kind::immediate ? to : from;
    switch (m_kind) {
    case Kind::immediate:
        return to;
    case Kind::bezier:
        if (elapsed >= m_duration - timeSlack)
            return to;
        return from + (to - from) * bezierProgress(elapsed / m_duration);
    case Kind::spring:
        if (finished(elapsed, from, to))
            return to;
        return to + springDisplacement(elapsed, from - to);
    }
    return to;
}

bool Curve::finished(double elapsed, double from, double to) const {
    switch (m_kind) {
    case Kind::immediate:
        return true;
    case Kind::bezier:
        return elapsed >= m_duration - timeSlack || from == to;
    case Kind::spring:
        return elapsed >= springSettleTime(from - to);
    }
    return true;
}

double AnimatedValue::Transition::value(double at) const {
    return curve.value(at - start, from, to);
}

AnimatedValue::AnimatedValue(double value) {
    m_current.from = value;
    m_current.to = value;
}

void AnimatedValue::set(double at, double value) {
    animate(at, value, Curve::immediate());
}

void AnimatedValue::animate(double at, double target, const Curve &curve) {
    foldUntil(at);
    const auto place = std::upper_bound(m_pending.begin(), m_pending.end(), at,
                                        [](double time, const Command &c) { return time < c.at; });
    m_pending.insert(place, Command{at, target, curve});
}

void AnimatedValue::foldUntil(double at) {
    m_current = transitionAt(at);
    m_pending.erase(m_pending.begin(), std::find_if(m_pending.begin(), m_pending.end(),
                                                    [at](const Command &c) { return c.at > at; }));
}

AnimatedValue::Transition AnimatedValue::transitionAt(double at) const {
    Transition running = m_current;
    for (const Command &command : m_pending) {
        if (command.at > at)
            break;
        running = Transition{command.at, running.value(command.at), command.target, command.curve};
    }
    return running;
}

double AnimatedValue::value(double at) const {
    return transitionAt(at).value(at);
}

double AnimatedValue::target() const {
    return m_pending.empty() ? m_current.to : m_pending.back().target;
}

bool AnimatedValue::isAnimating(double at) const {
    const Transition running = transitionAt(at);
    const bool laterCommands =
        std::any_of(m_pending.begin(), m_pending.end(), [at](const Command &c) { return c.at > at; });
    return laterCommands || !running.curve.finished(at - running.start, running.from, running.to);
}
