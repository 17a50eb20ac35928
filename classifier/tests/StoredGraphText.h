#pragma once
// Stored operator graphs written by hand for tests: node objects "index code ..." (code 2 a
// call with its children's indices, 1 a literal of a type and value, 0 a variable), the root
// first, and the graph's text as a solution holds it.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "classifier/corrig/OpGraph.h"

namespace stored_graph {

inline std::string function(int index, const std::string& name, const std::vector<int>& children)
{
    std::string body = std::to_string(index) + " 2 " + name + " " + std::to_string(children.size());
    for (int c : children)
        body += " " + std::to_string(c);
    return body;
}
inline std::string number(int index, const std::string& value) { return std::to_string(index) + " 1 1 " + value; }
inline std::string variable(int index, const std::string& name) { return std::to_string(index) + " 0 " + name; }

// The graph's objects, root at index 0, without the stream's XML identifier.
inline std::string objects(const std::vector<std::string>& nodes)
{
    std::string text = "<obj id=\"OpGraphsHeader\">" + std::to_string(nodes.size()) + " 0\n</obj>";
    for (const std::string& body : nodes)
        text += "\n<obj id=\"OpGraph\">" + body + " \n</obj>";
    return text;
}

inline std::string text(const std::vector<std::string>& nodes)
{
    return "<?xml version=\"1.0\"?>\n" + objects(nodes);
}

// negate(...(leaf)) with `depth` calls above the nodes of the leaf, whose root is at index
// `depth` and which number their own nodes from there.
inline std::vector<std::string> negations(int depth, const std::vector<std::string>& leaf)
{
    std::vector<std::string> nodes;
    for (int i = 0; i < depth; ++i)
        nodes.push_back(function(i, "negate", {i + 1}));
    nodes.insert(nodes.end(), leaf.begin(), leaf.end());
    return nodes;
}

inline std::unique_ptr<Corrig::OpGraph> restored(const std::string& text)
{
    std::istringstream is(text);
    Fenwar::DataStream stream(is);
    auto graph = std::make_unique<Corrig::OpGraph>();
    graph->restore(stream);
    return graph;
}

} // namespace stored_graph
