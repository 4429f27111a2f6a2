// A hidden 3.3 core window on a private Xvfb, current for a whole suite, and
// standard output captured for each test.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "session.h"
#include "x_server.h"

class GlContext : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new testing_support::XServer(testing_support::XServer::WindowManager::Absent);
        // GLFW runs in this process: it must find the test server, never
        // the session of whoever started the tests.
        testing_support::enterTestSession(server->displayName());
        // No shader cache shared with other runs.
        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
        ASSERT_EQ(glfwInit(), GLFW_TRUE);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(64, 64, "GL tests", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwMakeContextCurrent(window);
        ASSERT_EQ(glewInit(), static_cast<GLenum>(GLEW_OK));
    }
    static void TearDownTestSuite()
    {
        if (window != nullptr) {
            glfwDestroyWindow(window);
            window = nullptr;
        }
        glfwTerminate();
        delete server;
        server = nullptr;
    }

    void SetUp() override { saved = std::cout.rdbuf(captured.rdbuf()); }
    void TearDown() override { std::cout.rdbuf(saved); }
    std::string output() const { return captured.str(); }

    static inline testing_support::XServer* server = nullptr;
    static inline GLFWwindow* window = nullptr;
    std::ostringstream captured;
    std::streambuf* saved = nullptr;
};
