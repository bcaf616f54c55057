// The one quaternion helper of the core, case by case, in double and in the game's float.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/runtime/quaternion.h"

namespace vorlan {
namespace {

const double kHalf = std::sqrt(0.5);
constexpr double kPi = 3.14159265358979323846;

// Quarter turns about y (left, towards -x) and about x (nose up).
const double kIdentity[4] = {1, 0, 0, 0};
const double kYawLeft[4] = {kHalf, 0, kHalf, 0};
const double kYawRight[4] = {kHalf, 0, -kHalf, 0};
const double kPitchUp[4] = {kHalf, kHalf, 0, 0};
const double kHalfTurn[4] = {0, 0, 1, 0};

void ExpectNear4(const double* got, const double* want, double tolerance = 1e-12) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

struct RotateCase {
    const char* what;
    const double* q;
    double v[3];
    double out[3];
    double heading;
};

TEST(Quaternion, RotateForwardAndHeading) {
    const RotateCase cases[] = {
        {"identity keeps forward", kIdentity, {0, 0, -1}, {0, 0, -1}, 0},
        {"left turn faces -x", kYawLeft, {0, 0, -1}, {-1, 0, 0}, kPi / 2},
        {"right turn faces +x", kYawRight, {0, 0, -1}, {1, 0, 0}, -kPi / 2},
        {"half turn faces +z", kHalfTurn, {0, 0, -1}, {0, 0, 1}, kPi},
        {"nose up faces up (no heading)", kPitchUp, {0, 0, -1}, {0, 1, 0}, NAN},
        {"left turn takes right to ahead", kYawLeft, {1, 0, 0}, {0, 0, -1}, kPi / 2},
        {"length is kept", kYawLeft, {0, 0, 8}, {8, 0, 0}, kPi / 2},
    };
    for (const RotateCase& c : cases) {
        SCOPED_TRACE(c.what);
        double out[3];
        QuatRotate(c.q, c.v, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-12) << i;
        // Half a turn is both π and -π: compared one radian off the wrap's edge.
        if (!std::isnan(c.heading)) {
            EXPECT_NEAR(WrapAngle(QuatHeading(c.q) - c.heading + 1) - 1, 0, 1e-12);
        }
        // The float record gives the same answers to float precision.
        const float qf[4] = {float(c.q[0]), float(c.q[1]), float(c.q[2]), float(c.q[3])};
        QuatRotate(qf, c.v, out);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-5) << i;
    }
}

struct MultiplyCase {
    const char* what;
    const double* a;
    const double* b;
    double out[4];
};

TEST(Quaternion, MultiplyComposesRotations) {
    const MultiplyCase cases[] = {
        {"identity on the left", kIdentity, kYawLeft, {kHalf, 0, kHalf, 0}},
        {"two quarters make a half", kYawLeft, kYawLeft, {0, 0, 1, 0}},
        {"left then right is none", kYawLeft, kYawRight, {1, 0, 0, 0}},
        {"order matters: yaw of a pitch", kYawLeft, kPitchUp, {0.5, 0.5, 0.5, -0.5}},
        {"order matters: pitch of a yaw", kPitchUp, kYawLeft, {0.5, 0.5, 0.5, 0.5}},
    };
    for (const MultiplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        double out[4];
        QuatMultiply(c.a, c.b, out);
        ExpectNear4(out, c.out);
    }
    // In place, in float: the trailer's rotation is composed into its own record.
    float q[4] = {float(kHalf), 0, float(kHalf), 0};
    QuatMultiply(q, q, q);
    EXPECT_NEAR(q[2], 1, 1e-6);
    EXPECT_NEAR(q[0], 0, 1e-6);
}

struct NormaliseCase {
    const char* what;
    double in[4];
    double min_length;
    bool ok;
    double out[4];
};

TEST(Quaternion, NormaliseOrFallBackToTheIdentity) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    const NormaliseCase cases[] = {
        {"unit stays", {kHalf, 0, kHalf, 0}, 1e-9, true, {kHalf, 0, kHalf, 0}},
        {"long is shortened", {0, 0, 2, 0}, 1e-9, true, {0, 0, 1, 0}},
        {"zero is none", {0, 0, 0, 0}, 1e-9, false, {1, 0, 0, 0}},
        {"short against a bound", {0.3, 0, 0, 0.2}, 0.5, false, {1, 0, 0, 0}},
        {"short without a bound", {0.3, 0, 0, 0.4}, 1e-9, true, {0.6, 0, 0, 0.8}},
        {"not a number", {nan, 0, 0, 1}, 1e-9, false, {1, 0, 0, 0}},
        {"infinite", {inf, 0, 0, 0}, 1e-9, false, {1, 0, 0, 0}},
    };
    for (const NormaliseCase& c : cases) {
        SCOPED_TRACE(c.what);
        double q[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        EXPECT_EQ(QuatNormalise(q, c.min_length), c.ok);
        ExpectNear4(q, c.out);
    }
}

struct InterpolateCase {
    const char* what;
    const double* a;
    double b[4];
    double t;
    double heading;  // of the result
};

TEST(Quaternion, SlerpAndNlerpTakeTheShorterArc) {
    const InterpolateCase cases[] = {
        {"start", kIdentity, {kHalf, 0, kHalf, 0}, 0, 0},
        {"end", kIdentity, {kHalf, 0, kHalf, 0}, 1, kPi / 2},
        {"halfway", kIdentity, {kHalf, 0, kHalf, 0}, 0.5, kPi / 4},
        {"the same turn with the other sign", kIdentity, {-kHalf, 0, -kHalf, 0}, 0.5, kPi / 4},
        {"nearly equal", kIdentity, {1, 0, 1e-5, 0}, 0.5, 1e-5},
    };
    for (const InterpolateCase& c : cases) {
        SCOPED_TRACE(c.what);
        double s[4], n[4];
        QuatSlerp(c.a, c.b, c.t, kIdentity, s);
        QuatNlerp(c.a, c.b, c.t, n);
        EXPECT_NEAR(WrapAngle(QuatHeading(s) - c.heading), 0, 1e-6);
        EXPECT_NEAR(WrapAngle(QuatHeading(n) - c.heading), 0, 1e-6) << "symmetric cases agree";
        EXPECT_NEAR(s[0] * s[0] + s[1] * s[1] + s[2] * s[2] + s[3] * s[3], 1, 1e-12);
    }
    // One rotation with both signs: a plain sum would cancel to nothing; the shorter arc flips
    // the sign first, so every point between is that rotation.
    const double minus[4] = {-1, 0, 0, 0};
    double s[4];
    QuatSlerp(kIdentity, minus, 0.5, kHalfTurn, s);
    ExpectNear4(s, kIdentity);
    // A third of the way through a quarter turn: slerp keeps a constant speed, nlerp lags a
    // little before the middle.
    double n[4];
    QuatSlerp(kIdentity, kYawLeft, 1.0 / 3, kIdentity, s);
    QuatNlerp(kIdentity, kYawLeft, 1.0 / 3, n);
    EXPECT_NEAR(QuatHeading(s), kPi / 6, 1e-12);
    EXPECT_LT(QuatHeading(n), kPi / 6);
    EXPECT_NEAR(QuatHeading(n), kPi / 6, 0.02);
}

TEST(Quaternion, WrapAngleKeepsDifferencesWithinHalfATurn) {
    const double cases[][2] = {{0, 0},          {kPi / 2, kPi / 2}, {3 * kPi / 2, -kPi / 2}, {-3 * kPi / 2, kPi / 2},
                               {5 * kPi, -kPi}, {-kPi, -kPi},       {2 * kPi + 0.25, 0.25}};
    for (const auto& c : cases) EXPECT_NEAR(WrapAngle(c[0]), c[1], 1e-12) << c[0];
}

}  // namespace
}  // namespace vorlan
