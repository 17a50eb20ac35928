#pragma once
// One vertex of a region: X and Y in pixels of the base image in its stored orientation.
namespace annotations {

struct Vertex {
    double X = 0.0;
    double Y = 0.0;

    friend bool operator==(const Vertex&, const Vertex&) = default;
};

// True when X and Y each differ by at most `tolerance` (NaN never matches).
bool nearlyEqual(const Vertex& a, const Vertex& b, double tolerance);

} // namespace annotations
