// Rotations as the game stores them: quaternions [w, x, y, z], y up, forward along -z. Header-only
// and free of any game or OS type, so the same arithmetic serves float records (the game's
// placements) and double timelines alike. Everything is computed in double and stored back in the
// caller's type.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorlan {

// Hamilton product a × b: b's rotation first, then a's. `out` may alias either input.
template <class Q>
void QuatMultiply(const Q a[4], const Q b[4], Q out[4]) {
    const double aw = a[0], ax = a[1], ay = a[2], az = a[3];
    const double bw = b[0], bx = b[1], by = b[2], bz = b[3];
    out[0] = static_cast<Q>(aw * bw - ax * bx - ay * by - az * bz);
    out[1] = static_cast<Q>(aw * bx + ax * bw + ay * bz - az * by);
    out[2] = static_cast<Q>(aw * by - ax * bz + ay * bw + az * bx);
    out[3] = static_cast<Q>(aw * bz + ax * by - ay * bx + az * bw);
}

// v turned by the unit quaternion q: v + 2w(u × v) + u × 2(u × v), u = (x, y, z).
template <class Q>
void QuatRotate(const Q q[4], const double v[3], double out[3]) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double tx = 2 * (y * v[2] - z * v[1]);
    const double ty = 2 * (z * v[0] - x * v[2]);
    const double tz = 2 * (x * v[1] - y * v[0]);
    out[0] = v[0] + w * tx + (y * tz - z * ty);
    out[1] = v[1] + w * ty + (z * tx - x * tz);
    out[2] = v[2] + w * tz + (x * ty - y * tx);
}

// To unit length. A quaternion that is not finite or shorter than `min_length` carries no usable
// rotation: it becomes the identity and the answer is false.
template <class Q>
bool QuatNormalise(Q q[4], double min_length = 1e-9) {
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    const double length = std::sqrt(w * w + x * x + y * y + z * z);
    if (!std::isfinite(length) || length < min_length) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
        return false;
    }
    q[0] = static_cast<Q>(w / length);
    q[1] = static_cast<Q>(x / length);
    q[2] = static_cast<Q>(y / length);
    q[3] = static_cast<Q>(z / length);
    return true;
}

// Spherical interpolation from a (w = 0) to b (w = 1) along the shorter arc; linear weights when the
// two are (nearly) the same. When the result has no length, `fallback` is the answer.
template <class Q>
void QuatSlerp(const Q a[4], const Q b_in[4], double w, const Q fallback[4], Q out[4]) {
    double b[4] = {b_in[0], b_in[1], b_in[2], b_in[3]};
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (dot < 0) {
        for (double& c : b) c = -c;
        dot = -dot;
    }
    double wa = 1 - w, wb = w;
    if (dot < 0.9995) {
        const double angle = std::acos(std::min(dot, 1.0));
        const double s = std::sin(angle);
        if (s > 1e-6) {
            wa = std::sin((1 - w) * angle) / s;
            wb = std::sin(w * angle) / s;
        }
    }
    double r[4];
    for (int i = 0; i < 4; ++i) r[i] = a[i] * wa + b[i] * wb;
    const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    for (int i = 0; i < 4; ++i) out[i] = length <= 1e-9 ? fallback[i] : static_cast<Q>(r[i] / length);
}

// Normalised linear interpolation along the shorter arc: cheaper than QuatSlerp and close to it for
// the small steps between neighbouring samples. A result without length is left unnormalised.
template <class Q>
void QuatNlerp(const Q a[4], const Q b[4], double t, Q out[4]) {
    double dot = 0;
    for (int i = 0; i < 4; ++i) dot += static_cast<double>(a[i]) * b[i];
    const double sign = dot < 0 ? -1 : 1;
    double r[4], norm = 0;
    for (int i = 0; i < 4; ++i) {
        r[i] = a[i] * (1 - t) + sign * b[i] * t;
        norm += r[i] * r[i];
    }
    norm = std::sqrt(norm);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<Q>(norm > 0 ? r[i] / norm : r[i]);
}

// The direction the rotation faces: the game's forward axis (-z) turned by q.
template <class Q>
void QuatForward(const Q q[4], double out[3]) {
    const double ahead[3] = {0, 0, -1};
    QuatRotate(q, ahead, out);
}

// The heading around the vertical axis in radians: 0 facing -z, growing as the vehicle turns left
// (towards -x).
template <class Q>
double QuatHeading(const Q q[4]) {
    double f[3];
    QuatForward(q, f);
    return std::atan2(-f[0], -f[2]);
}

// An angle difference into [-π, π).
inline double WrapAngle(double angle) {
    constexpr double kPi = 3.14159265358979323846;
    angle = std::fmod(angle + kPi, 2 * kPi);
    if (angle < 0) angle += 2 * kPi;
    return angle - kPi;
}

}  // namespace vorlan
