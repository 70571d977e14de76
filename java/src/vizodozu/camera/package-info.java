/**
 * The camera client: {@link vizodozu.camera.Camera} opens the camera of a
 * folder that holds VizodozuCameraNative.dll and the camera maker's two
 * libraries, applies {@link vizodozu.camera.CameraSettings}, records, and
 * delivers frames as images or into the caller's arrays; failures arrive as
 * {@link vizodozu.camera.CameraException} with the library's result code
 * ({@link vizodozu.camera.ResultCodes}).
 *
 * <pre>{@code
 * try (Camera camera = Camera.open("C:/camera")) {
 *     CameraSettings settings = CameraSettings.forFullSensor(camera.describe());
 *     camera.setUp(settings);
 *     camera.start();
 *     BufferedImage frame = camera.grabRaw(true);
 *     camera.stop();
 * }
 * }</pre>
 *
 * <p>The library must be built for the machine of the JVM that loads it: the
 * 32-bit Windows library for a 32-bit Java on Windows, the 64-bit one for a
 * 64-bit Java. {@link vizodozu.camera.LibraryFolder} checks a folder before
 * anything is loaded, and {@link vizodozu.camera.Camera#open} runs that check.
 */
package vizodozu.camera;
