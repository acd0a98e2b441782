// The Vulkan renderer: instance, a device that can present to the window's surface, a FIFO
// (vertical sync) swapchain rebuilt whenever the window's size changes, one render pass that
// clears and draws ImGui's lists, and two frames in flight.
#define GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <vector>

#include "main/window_backend.hpp"

namespace tav {

namespace {

constexpr std::uint32_t kFramesInFlight = 2;

std::string vk_result_name(VkResult r) {
    switch (r) {
        case VK_SUCCESS:
            return "VK_SUCCESS";
        case VK_NOT_READY:
            return "VK_NOT_READY";
        case VK_TIMEOUT:
            return "VK_TIMEOUT";
        case VK_INCOMPLETE:
            return "VK_INCOMPLETE";
        case VK_SUBOPTIMAL_KHR:
            return "VK_SUBOPTIMAL_KHR";
        case VK_ERROR_OUT_OF_HOST_MEMORY:
            return "VK_ERROR_OUT_OF_HOST_MEMORY";
        case VK_ERROR_OUT_OF_DEVICE_MEMORY:
            return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
        case VK_ERROR_INITIALIZATION_FAILED:
            return "VK_ERROR_INITIALIZATION_FAILED";
        case VK_ERROR_DEVICE_LOST:
            return "VK_ERROR_DEVICE_LOST";
        case VK_ERROR_MEMORY_MAP_FAILED:
            return "VK_ERROR_MEMORY_MAP_FAILED";
        case VK_ERROR_LAYER_NOT_PRESENT:
            return "VK_ERROR_LAYER_NOT_PRESENT";
        case VK_ERROR_EXTENSION_NOT_PRESENT:
            return "VK_ERROR_EXTENSION_NOT_PRESENT";
        case VK_ERROR_FEATURE_NOT_PRESENT:
            return "VK_ERROR_FEATURE_NOT_PRESENT";
        case VK_ERROR_INCOMPATIBLE_DRIVER:
            return "VK_ERROR_INCOMPATIBLE_DRIVER";
        case VK_ERROR_TOO_MANY_OBJECTS:
            return "VK_ERROR_TOO_MANY_OBJECTS";
        case VK_ERROR_FORMAT_NOT_SUPPORTED:
            return "VK_ERROR_FORMAT_NOT_SUPPORTED";
        case VK_ERROR_SURFACE_LOST_KHR:
            return "VK_ERROR_SURFACE_LOST_KHR";
        case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
            return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
        case VK_ERROR_OUT_OF_DATE_KHR:
            return "VK_ERROR_OUT_OF_DATE_KHR";
        default:
            return "VkResult " + std::to_string(int(r));
    }
}

std::unexpected<Error> vk_fail(const char* call, VkResult r) {
    return fail(std::string(call) + ": " + vk_result_name(r));
}

// ImGui's backend reports its own Vulkan errors here; the first one is kept and turns the
// current step into a failure.
VkResult g_backend_error = VK_SUCCESS;
void record_backend_error(VkResult r) {
    if (r < 0 && g_backend_error == VK_SUCCESS) g_backend_error = r;
}

class VulkanBackend final : public RenderBackend {
  public:
    ~VulkanBackend() override { destroy(); }

    void window_hints() override { glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API); }

    Result<void> create(GLFWwindow* window) override {
        window_ = window;
        if (!glfwVulkanSupported()) return fail("no Vulkan loader or no surface support");
        if (auto r = create_instance(); !r) return r;
        if (VkResult r = glfwCreateWindowSurface(instance_, window, nullptr, &surface_);
            r != VK_SUCCESS)
            return vk_fail("glfwCreateWindowSurface", r);
        if (auto r = pick_device(); !r) return r;
        if (auto r = create_device(); !r) return r;
        if (auto r = choose_format(); !r) return r;
        if (auto r = create_render_pass(); !r) return r;
        if (auto r = create_frames(); !r) return r;
        if (auto r = create_descriptor_pool(); !r) return r;
        if (auto r = create_swapchain(); !r) return r;
        return {};
    }

    bool init_platform(GLFWwindow* window) override {
        return ImGui_ImplGlfw_InitForVulkan(window, false);
    }

    Result<void> init_imgui() override {
        g_backend_error = VK_SUCCESS;
        ImGui_ImplVulkan_InitInfo info{};
        info.Instance = instance_;
        info.PhysicalDevice = physical_;
        info.Device = device_;
        info.QueueFamily = family_;
        info.Queue = queue_;
        info.PipelineCache = VK_NULL_HANDLE;
        info.DescriptorPool = descriptor_pool_;
        info.Subpass = 0;
        info.MinImageCount = 2;
        info.ImageCount = kFramesInFlight + 1;  // vertex buffer ring, longer than the frames
        info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
        info.Allocator = nullptr;
        info.CheckVkResultFn = record_backend_error;
        if (!ImGui_ImplVulkan_Init(&info, render_pass_))
            return fail("ImGui's Vulkan backend did not start");
        imgui_ready_ = true;
        if (g_backend_error != VK_SUCCESS) return vk_fail("ImGui_ImplVulkan_Init", g_backend_error);
        return upload_font_texture();
    }

    void new_frame() override { ImGui_ImplVulkan_NewFrame(); }

    Result<void> render(ImDrawData* draw_data, const ImVec4& clear) override {
        retry_ = false;
        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(window_, &fb_w, &fb_h);
        if (fb_w <= 0 || fb_h <= 0) return {};  // minimised: nothing to draw into
        if (rebuild_ || swapchain_ == VK_NULL_HANDLE || std::uint32_t(fb_w) != extent_.width ||
            std::uint32_t(fb_h) != extent_.height) {
            if (auto r = create_swapchain(); !r) return r;
            if (swapchain_ == VK_NULL_HANDLE) return {};
        }

        Frame& f = frames_[frame_index_];
        if (VkResult r = vkWaitForFences(device_, 1, &f.fence, VK_TRUE, UINT64_MAX);
            r != VK_SUCCESS)
            return vk_fail("vkWaitForFences", r);
        std::uint32_t image = 0;
        VkResult acquired = vkAcquireNextImageKHR(device_, swapchain_, UINT64_MAX, f.acquired,
                                                  VK_NULL_HANDLE, &image);
        if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
            rebuild_ = true;
            retry_ = true;
            return {};
        }
        if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR)
            return vk_fail("vkAcquireNextImageKHR", acquired);
        if (acquired == VK_SUBOPTIMAL_KHR) rebuild_ = true;

        // The image may still be drawn by the other frame in flight.
        if (image_fences_[image] != VK_NULL_HANDLE && image_fences_[image] != f.fence)
            vkWaitForFences(device_, 1, &image_fences_[image], VK_TRUE, UINT64_MAX);
        image_fences_[image] = f.fence;
        vkResetFences(device_, 1, &f.fence);

        vkResetCommandPool(device_, f.pool, 0);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        if (VkResult r = vkBeginCommandBuffer(f.cmd, &begin); r != VK_SUCCESS)
            return vk_fail("vkBeginCommandBuffer", r);
        VkClearValue clear_value{};
        clear_value.color.float32[0] = clear.x;
        clear_value.color.float32[1] = clear.y;
        clear_value.color.float32[2] = clear.z;
        clear_value.color.float32[3] = clear.w;
        VkRenderPassBeginInfo pass{};
        pass.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
        pass.renderPass = render_pass_;
        pass.framebuffer = framebuffers_[image];
        pass.renderArea.extent = extent_;
        pass.clearValueCount = 1;
        pass.pClearValues = &clear_value;
        vkCmdBeginRenderPass(f.cmd, &pass, VK_SUBPASS_CONTENTS_INLINE);
        g_backend_error = VK_SUCCESS;
        ImGui_ImplVulkan_RenderDrawData(draw_data, f.cmd);
        vkCmdEndRenderPass(f.cmd);
        if (VkResult r = vkEndCommandBuffer(f.cmd); r != VK_SUCCESS)
            return vk_fail("vkEndCommandBuffer", r);
        if (g_backend_error != VK_SUCCESS)
            return vk_fail("ImGui_ImplVulkan_RenderDrawData", g_backend_error);

        const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.waitSemaphoreCount = 1;
        submit.pWaitSemaphores = &f.acquired;
        submit.pWaitDstStageMask = &wait_stage;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &f.cmd;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &rendered_[image];
        if (VkResult r = vkQueueSubmit(queue_, 1, &submit, f.fence); r != VK_SUCCESS)
            return vk_fail("vkQueueSubmit", r);

        VkPresentInfoKHR present{};
        present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
        present.waitSemaphoreCount = 1;
        present.pWaitSemaphores = &rendered_[image];
        present.swapchainCount = 1;
        present.pSwapchains = &swapchain_;
        present.pImageIndices = &image;
        VkResult shown = vkQueuePresentKHR(queue_, &present);
        frame_index_ = (frame_index_ + 1) % kFramesInFlight;
        if (shown == VK_ERROR_OUT_OF_DATE_KHR || shown == VK_SUBOPTIMAL_KHR) {
            rebuild_ = true;
            retry_ = shown == VK_ERROR_OUT_OF_DATE_KHR;
            return {};
        }
        if (shown != VK_SUCCESS) return vk_fail("vkQueuePresentKHR", shown);
        return {};
    }

    Result<void> upload_fonts() override {
        // ImGui 1.86 cannot replace its font image: restart its backend on a fresh descriptor
        // pool (the pool is its alone), then upload the new atlas.
        vkDeviceWaitIdle(device_);
        ImGui_ImplVulkan_Shutdown();
        imgui_ready_ = false;
        vkResetDescriptorPool(device_, descriptor_pool_, 0);
        return init_imgui();
    }

    bool wants_frame() const override { return retry_; }

    void shutdown_imgui() override {
        if (device_) vkDeviceWaitIdle(device_);
        if (imgui_ready_) ImGui_ImplVulkan_Shutdown();
        imgui_ready_ = false;
    }

    void destroy() override {
        if (device_) {
            vkDeviceWaitIdle(device_);
            destroy_swapchain_objects();
            if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
            swapchain_ = VK_NULL_HANDLE;
            for (auto& f : frames_) {
                if (f.fence) vkDestroyFence(device_, f.fence, nullptr);
                if (f.acquired) vkDestroySemaphore(device_, f.acquired, nullptr);
                if (f.pool) vkDestroyCommandPool(device_, f.pool, nullptr);
                f = Frame{};
            }
            if (upload_pool_) vkDestroyCommandPool(device_, upload_pool_, nullptr);
            upload_pool_ = VK_NULL_HANDLE;
            if (descriptor_pool_) vkDestroyDescriptorPool(device_, descriptor_pool_, nullptr);
            descriptor_pool_ = VK_NULL_HANDLE;
            if (render_pass_) vkDestroyRenderPass(device_, render_pass_, nullptr);
            render_pass_ = VK_NULL_HANDLE;
            vkDestroyDevice(device_, nullptr);
            device_ = VK_NULL_HANDLE;
        }
        if (surface_) vkDestroySurfaceKHR(instance_, surface_, nullptr);
        surface_ = VK_NULL_HANDLE;
        if (instance_) vkDestroyInstance(instance_, nullptr);
        instance_ = VK_NULL_HANDLE;
        window_ = nullptr;
    }

  private:
    struct Frame {
        VkCommandPool pool = VK_NULL_HANDLE;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        VkSemaphore acquired = VK_NULL_HANDLE;
    };

    Result<void> create_instance() {
        std::uint32_t count = 0;
        const char** extensions = glfwGetRequiredInstanceExtensions(&count);
        if (extensions == nullptr) return fail("no Vulkan surface extension for this window");
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "Tavorine";
        app.applicationVersion = VK_MAKE_VERSION(1, 1, 20);
        app.apiVersion = VK_API_VERSION_1_0;
        VkInstanceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        info.pApplicationInfo = &app;
        info.enabledExtensionCount = count;
        info.ppEnabledExtensionNames = extensions;
        if (VkResult r = vkCreateInstance(&info, nullptr, &instance_); r != VK_SUCCESS) {
            instance_ = VK_NULL_HANDLE;
            return vk_fail("vkCreateInstance", r);
        }
        return {};
    }

    static bool has_swapchain_extension(VkPhysicalDevice dev) {
        std::uint32_t n = 0;
        vkEnumerateDeviceExtensionProperties(dev, nullptr, &n, nullptr);
        std::vector<VkExtensionProperties> props(n);
        vkEnumerateDeviceExtensionProperties(dev, nullptr, &n, props.data());
        return std::any_of(props.begin(), props.end(), [](const VkExtensionProperties& p) {
            return std::string_view(p.extensionName) == VK_KHR_SWAPCHAIN_EXTENSION_NAME;
        });
    }

    // A device with one queue family that draws and presents to our surface; discrete
    // before integrated before the rest (a software device such as lavapipe).
    Result<void> pick_device() {
        std::uint32_t n = 0;
        if (VkResult r = vkEnumeratePhysicalDevices(instance_, &n, nullptr); r != VK_SUCCESS)
            return vk_fail("vkEnumeratePhysicalDevices", r);
        if (n == 0) return fail("no Vulkan device");
        std::vector<VkPhysicalDevice> devices(n);
        vkEnumeratePhysicalDevices(instance_, &n, devices.data());
        int best_rank = -1;
        for (VkPhysicalDevice dev : devices) {
            if (!has_swapchain_extension(dev)) continue;
            std::uint32_t qn = 0;
            vkGetPhysicalDeviceQueueFamilyProperties(dev, &qn, nullptr);
            std::vector<VkQueueFamilyProperties> families(qn);
            vkGetPhysicalDeviceQueueFamilyProperties(dev, &qn, families.data());
            for (std::uint32_t i = 0; i < qn; ++i) {
                VkBool32 present = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(dev, i, surface_, &present);
                if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) || !present) continue;
                VkPhysicalDeviceProperties props;
                vkGetPhysicalDeviceProperties(dev, &props);
                const int rank = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU     ? 3
                                 : props.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ? 2
                                                                                              : 1;
                if (rank > best_rank) {
                    best_rank = rank;
                    physical_ = dev;
                    family_ = i;
                }
                break;
            }
        }
        if (best_rank < 0) return fail("no Vulkan device can draw to this window");
        return {};
    }

    Result<void> create_device() {
        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queue{};
        queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queue.queueFamilyIndex = family_;
        queue.queueCount = 1;
        queue.pQueuePriorities = &priority;
        const char* extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
        VkDeviceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queue;
        info.enabledExtensionCount = 1;
        info.ppEnabledExtensionNames = extensions;
        if (VkResult r = vkCreateDevice(physical_, &info, nullptr, &device_); r != VK_SUCCESS) {
            device_ = VK_NULL_HANDLE;
            return vk_fail("vkCreateDevice", r);
        }
        vkGetDeviceQueue(device_, family_, 0, &queue_);
        return {};
    }

    // 8-bit UNORM: ImGui's colours are sRGB values and go to the screen unchanged.
    Result<void> choose_format() {
        std::uint32_t n = 0;
        vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, nullptr);
        if (n == 0) return fail("the window's surface offers no pixel format");
        std::vector<VkSurfaceFormatKHR> formats(n);
        vkGetPhysicalDeviceSurfaceFormatsKHR(physical_, surface_, &n, formats.data());
        if (n == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
            format_ = {VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
            return {};
        }
        format_ = formats[0];
        for (VkFormat want : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
            for (const auto& f : formats) {
                if (f.format == want && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
                    format_ = f;
                    return {};
                }
            }
        }
        return {};
    }

    Result<void> create_render_pass() {
        VkAttachmentDescription color{};
        color.format = format_.format;
        color.samples = VK_SAMPLE_COUNT_1_BIT;
        color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        color.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        VkSubpassDescription subpass{};
        subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
        subpass.colorAttachmentCount = 1;
        subpass.pColorAttachments = &ref;
        VkSubpassDependency dep{};
        dep.srcSubpass = VK_SUBPASS_EXTERNAL;
        dep.dstSubpass = 0;
        dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
        dep.srcAccessMask = 0;
        dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        VkRenderPassCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
        info.attachmentCount = 1;
        info.pAttachments = &color;
        info.subpassCount = 1;
        info.pSubpasses = &subpass;
        info.dependencyCount = 1;
        info.pDependencies = &dep;
        if (VkResult r = vkCreateRenderPass(device_, &info, nullptr, &render_pass_);
            r != VK_SUCCESS) {
            render_pass_ = VK_NULL_HANDLE;
            return vk_fail("vkCreateRenderPass", r);
        }
        return {};
    }

    Result<void> create_frames() {
        for (auto& f : frames_) {
            VkCommandPoolCreateInfo pool{};
            pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
            pool.queueFamilyIndex = family_;
            if (VkResult r = vkCreateCommandPool(device_, &pool, nullptr, &f.pool); r != VK_SUCCESS)
                return vk_fail("vkCreateCommandPool", r);
            VkCommandBufferAllocateInfo alloc{};
            alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
            alloc.commandPool = f.pool;
            alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
            alloc.commandBufferCount = 1;
            if (VkResult r = vkAllocateCommandBuffers(device_, &alloc, &f.cmd); r != VK_SUCCESS)
                return vk_fail("vkAllocateCommandBuffers", r);
            VkFenceCreateInfo fence{};
            fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
            fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
            if (VkResult r = vkCreateFence(device_, &fence, nullptr, &f.fence); r != VK_SUCCESS)
                return vk_fail("vkCreateFence", r);
            VkSemaphoreCreateInfo sem{};
            sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
            if (VkResult r = vkCreateSemaphore(device_, &sem, nullptr, &f.acquired);
                r != VK_SUCCESS)
                return vk_fail("vkCreateSemaphore", r);
        }
        VkCommandPoolCreateInfo pool{};
        pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        pool.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        pool.queueFamilyIndex = family_;
        if (VkResult r = vkCreateCommandPool(device_, &pool, nullptr, &upload_pool_);
            r != VK_SUCCESS)
            return vk_fail("vkCreateCommandPool", r);
        return {};
    }

    // ImGui's backend needs one combined image sampler set (the font texture).
    Result<void> create_descriptor_pool() {
        VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8};
        VkDescriptorPoolCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
        info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        info.maxSets = 8;
        info.poolSizeCount = 1;
        info.pPoolSizes = &size;
        if (VkResult r = vkCreateDescriptorPool(device_, &info, nullptr, &descriptor_pool_);
            r != VK_SUCCESS)
            return vk_fail("vkCreateDescriptorPool", r);
        return {};
    }

    void destroy_swapchain_objects() {
        for (VkFramebuffer fb : framebuffers_) vkDestroyFramebuffer(device_, fb, nullptr);
        for (VkImageView v : views_) vkDestroyImageView(device_, v, nullptr);
        for (VkSemaphore s : rendered_) vkDestroySemaphore(device_, s, nullptr);
        framebuffers_.clear();
        views_.clear();
        rendered_.clear();
        image_fences_.clear();
    }

    // (Re)builds the swapchain for the window's current size; a minimised window (size 0)
    // leaves it absent until it has a size again.
    Result<void> create_swapchain() {
        vkDeviceWaitIdle(device_);
        VkSurfaceCapabilitiesKHR caps{};
        if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_, surface_, &caps);
            r != VK_SUCCESS)
            return vk_fail("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", r);
        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(window_, &fb_w, &fb_h);
        VkExtent2D extent = caps.currentExtent;
        if (extent.width == std::numeric_limits<std::uint32_t>::max()) {
            extent.width = std::clamp(std::uint32_t(std::max(fb_w, 0)), caps.minImageExtent.width,
                                      caps.maxImageExtent.width);
            extent.height = std::clamp(std::uint32_t(std::max(fb_h, 0)), caps.minImageExtent.height,
                                       caps.maxImageExtent.height);
        }
        destroy_swapchain_objects();
        if (extent.width == 0 || extent.height == 0) {
            if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
            swapchain_ = VK_NULL_HANDLE;
            return {};
        }
        std::uint32_t count = std::max(caps.minImageCount + 1, 2u);
        if (caps.maxImageCount > 0) count = std::min(count, caps.maxImageCount);
        VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        if (!(caps.supportedCompositeAlpha & alpha)) {
            for (auto bit :
                 {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                  VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
                if (caps.supportedCompositeAlpha & bit) {
                    alpha = bit;
                    break;
                }
            }
        }
        VkSwapchainCreateInfoKHR info{};
        info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
        info.surface = surface_;
        info.minImageCount = count;
        info.imageFormat = format_.format;
        info.imageColorSpace = format_.colorSpace;
        info.imageExtent = extent;
        info.imageArrayLayers = 1;
        info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = caps.currentTransform;
        info.compositeAlpha = alpha;
        info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // vertical sync, always supported
        info.clipped = VK_TRUE;
        info.oldSwapchain = swapchain_;
        VkSwapchainKHR next = VK_NULL_HANDLE;
        VkResult r = vkCreateSwapchainKHR(device_, &info, nullptr, &next);
        if (swapchain_) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
        swapchain_ = VK_NULL_HANDLE;
        if (r != VK_SUCCESS) return vk_fail("vkCreateSwapchainKHR", r);
        swapchain_ = next;
        extent_ = extent;

        std::uint32_t n = 0;
        vkGetSwapchainImagesKHR(device_, swapchain_, &n, nullptr);
        std::vector<VkImage> images(n);
        vkGetSwapchainImagesKHR(device_, swapchain_, &n, images.data());
        for (VkImage image : images) {
            VkImageViewCreateInfo view{};
            view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
            view.image = image;
            view.viewType = VK_IMAGE_VIEW_TYPE_2D;
            view.format = format_.format;
            view.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            view.subresourceRange.levelCount = 1;
            view.subresourceRange.layerCount = 1;
            VkImageView v = VK_NULL_HANDLE;
            if (VkResult e = vkCreateImageView(device_, &view, nullptr, &v); e != VK_SUCCESS)
                return vk_fail("vkCreateImageView", e);
            views_.push_back(v);
            VkFramebufferCreateInfo fb{};
            fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
            fb.renderPass = render_pass_;
            fb.attachmentCount = 1;
            fb.pAttachments = &v;
            fb.width = extent.width;
            fb.height = extent.height;
            fb.layers = 1;
            VkFramebuffer framebuffer = VK_NULL_HANDLE;
            if (VkResult e = vkCreateFramebuffer(device_, &fb, nullptr, &framebuffer);
                e != VK_SUCCESS)
                return vk_fail("vkCreateFramebuffer", e);
            framebuffers_.push_back(framebuffer);
            VkSemaphoreCreateInfo sem{};
            sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
            VkSemaphore s = VK_NULL_HANDLE;
            if (VkResult e = vkCreateSemaphore(device_, &sem, nullptr, &s); e != VK_SUCCESS)
                return vk_fail("vkCreateSemaphore", e);
            rendered_.push_back(s);
        }
        image_fences_.assign(images.size(), VK_NULL_HANDLE);
        rebuild_ = false;
        return {};
    }

    // Records the atlas upload in a one-time command buffer and waits for it.
    Result<void> upload_font_texture() {
        VkCommandBufferAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        alloc.commandPool = upload_pool_;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        if (VkResult r = vkAllocateCommandBuffers(device_, &alloc, &cmd); r != VK_SUCCESS)
            return vk_fail("vkAllocateCommandBuffers", r);
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        Result<void> result;
        g_backend_error = VK_SUCCESS;
        if (VkResult r = vkBeginCommandBuffer(cmd, &begin); r != VK_SUCCESS) {
            result = vk_fail("vkBeginCommandBuffer", r);
        } else {
            ImGui_ImplVulkan_CreateFontsTexture(cmd);
            if (VkResult e = vkEndCommandBuffer(cmd); e != VK_SUCCESS) {
                result = vk_fail("vkEndCommandBuffer", e);
            } else if (g_backend_error != VK_SUCCESS) {
                result = vk_fail("ImGui_ImplVulkan_CreateFontsTexture", g_backend_error);
            } else {
                VkSubmitInfo submit{};
                submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
                submit.commandBufferCount = 1;
                submit.pCommandBuffers = &cmd;
                if (VkResult s = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE); s != VK_SUCCESS)
                    result = vk_fail("vkQueueSubmit", s);
                else
                    vkQueueWaitIdle(queue_);
            }
        }
        ImGui_ImplVulkan_DestroyFontUploadObjects();
        vkFreeCommandBuffers(device_, upload_pool_, 1, &cmd);
        return result;
    }

    GLFWwindow* window_ = nullptr;
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR surface_ = VK_NULL_HANDLE;
    VkPhysicalDevice physical_ = VK_NULL_HANDLE;
    std::uint32_t family_ = 0;
    VkDevice device_ = VK_NULL_HANDLE;
    VkQueue queue_ = VK_NULL_HANDLE;
    VkSurfaceFormatKHR format_{};
    VkRenderPass render_pass_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    VkCommandPool upload_pool_ = VK_NULL_HANDLE;
    std::array<Frame, kFramesInFlight> frames_{};
    std::uint32_t frame_index_ = 0;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    VkExtent2D extent_{};
    std::vector<VkImageView> views_;
    std::vector<VkFramebuffer> framebuffers_;
    std::vector<VkSemaphore> rendered_;  // per swapchain image
    std::vector<VkFence> image_fences_;  // the frame fence that last drew each image
    bool rebuild_ = false;
    bool retry_ = false;
    bool imgui_ready_ = false;
};

}  // namespace

std::unique_ptr<RenderBackend> make_vulkan_backend() {
    return std::make_unique<VulkanBackend>();
}

}  // namespace tav
