<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Application</name>
    <message>
        <source>Zembra已经在运行（%1），但没有响应。</source>
        <translation>Zembra is already running (%1) but is not responding.</translation>
    </message>
    <message>
        <source>%1

文件没有被改动。要把它改名为 %2 保留下来，并新建一个空的任务库吗？选“否”将退出，文件保持原样。</source>
        <translation>%1

The file was left unchanged. Keep it under the name %2 and start a new, empty task store? No quits and leaves the file as it is.</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>zembra::tasks::TaskList</name>
    <message>
        <source>正在转换</source>
        <translation>Converting</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>目标</source>
        <translation>Target</translation>
    </message>
    <message>
        <source>目标大小</source>
        <translation>Target Size</translation>
    </message>
    <message>
        <source>目标输出配置</source>
        <translation>Output Profile</translation>
    </message>
    <message>
        <source>时长</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>比特率(kbs)</source>
        <translation>Bitrate (kbps)</translation>
    </message>
    <message>
        <source>剩余时间</source>
        <translation>Time Left</translation>
    </message>
    <message>
        <source>已用时间</source>
        <translation>Elapsed</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>已转换</source>
        <translation>Converted</translation>
    </message>
</context>
<context>
    <name>zembra::ui::Categories</name>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>Audio</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TAVDesktopAlert</name>
    <message>
        <source>Folder</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>%1 does not exists.</source>
        <translation>%1 does not exist.</translation>
    </message>
    <message>
        <source>转换完成</source>
        <translation>Conversion Complete</translation>
    </message>
    <message>
        <source>%1 点我打开文件目录.</source>
        <translation>%1 Click here to open the folder.</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TColorBox</name>
    <message>
        <source>其他颜色...</source>
        <translation>More Colors...</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TDvdDriveBox</name>
    <message>
        <source>ISO image…</source>
        <translation>ISO image…</translation>
    </message>
    <message>
        <source>VIDEO_TS folder…</source>
        <translation>VIDEO_TS folder…</translation>
    </message>
    <message>
        <source>ISO image</source>
        <translation>ISO image</translation>
    </message>
    <message>
        <source>ISO image (*.iso *.img);;All Files (*)</source>
        <translation>ISO image (*.iso *.img);;All Files (*)</translation>
    </message>
    <message>
        <source>VIDEO_TS folder</source>
        <translation>VIDEO_TS folder</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormAbout</name>
    <message>
        <source>About...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>Zembra免费视频转换器 %1</source>
        <translation>Zembra Free Video Converter %1</translation>
    </message>
    <message>
        <source>感谢 FFmpeg、Qt、SQLite 和 libdvdread 的开发者，本软件建立在它们之上。</source>
        <translation>Thanks to the developers of FFmpeg, Qt, SQLite and libdvdread, on whose work this program is built.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormCategory</name>
    <message>
        <source>New Category</source>
        <translation>New Category</translation>
    </message>
    <message>
        <source>Category Properties</source>
        <translation>Category Properties</translation>
    </message>
    <message>
        <source>路径:</source>
        <translation>Path:</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormDelete</name>
    <message>
        <source>提示框</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>删除所选？？</source>
        <translation>Delete the selected tasks?</translation>
    </message>
    <message>
        <source>删除原文件</source>
        <translation>Delete the source files</translation>
    </message>
    <message>
        <source>删除转换完的文件</source>
        <translation>Delete the converted files</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormEditProfile</name>
    <message>
        <source>输出配置设置</source>
        <translation>Output Profiles</translation>
    </message>
    <message>
        <source>新建音频配置</source>
        <translation>New Audio Profile</translation>
    </message>
    <message>
        <source>New Audio Profile</source>
        <translation>New Audio Profile</translation>
    </message>
    <message>
        <source>新建视频配置</source>
        <translation>New Video Profile</translation>
    </message>
    <message>
        <source>New Video Profile</source>
        <translation>New Video Profile</translation>
    </message>
    <message>
        <source>删除配置</source>
        <translation>Delete Profile</translation>
    </message>
    <message>
        <source>Delete Profile</source>
        <translation>Delete Profile</translation>
    </message>
    <message>
        <source>保存并关闭</source>
        <translation>Save and Close</translation>
    </message>
    <message>
        <source>Save and Exit</source>
        <translation>Save and Close</translation>
    </message>
    <message>
        <source>Are you sure to delete the profile?</source>
        <translation>Delete this profile?</translation>
    </message>
    <message>
        <source>这个配置现在不能使用：%1</source>
        <translation>This profile cannot be used now: %1</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormLogoFilter</name>
    <message>
        <source>添加LOGO</source>
        <translation>Add Logo</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Image file</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormMain</name>
    <message>
        <source>Zembra免费视频格式转换器 - 讨论区 </source>
        <translation>Zembra Free Video Converter - Forum </translation>
    </message>
    <message>
        <source>工具栏</source>
        <translation>Tool Bar</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>正在转换，确定退出?</source>
        <translation>A conversion is running. Exit anyway?</translation>
    </message>
    <message>
        <source>全部剩余时间 %1</source>
        <translation>Queue time left %1</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormNewConversion</name>
    <message>
        <source>转换向导</source>
        <translation>Conversion Wizard</translation>
    </message>
    <message>
        <source>&lt; 返回</source>
        <translation>&lt; Back</translation>
    </message>
    <message>
        <source>更多设置</source>
        <translation>More Settings</translation>
    </message>
    <message>
        <source>开始转换(&amp;s)</source>
        <translation>&amp;Start Conversion</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>转换向导：先“输入文件” 再选择 “输出配置” 最后点 “开始转换”</source>
        <translation>Choose the “Input file”, then the “Output profile”, then click “Start Conversion”</translation>
    </message>
    <message>
        <source>视频文件</source>
        <translation>Video File</translation>
    </message>
    <message>
        <source>DVD</source>
        <translation>DVD</translation>
    </message>
    <message>
        <source>编辑配置</source>
        <translation>Edit Profile</translation>
    </message>
    <message>
        <source>输出配置:</source>
        <translation>Output profile:</translation>
    </message>
    <message>
        <source>保存路径:</source>
        <translation>Save to:</translation>
    </message>
    <message>
        <source>   预览窗口</source>
        <translation>   Preview</translation>
    </message>
    <message>
        <source>设置开始点</source>
        <translation>Set Start</translation>
    </message>
    <message>
        <source>   起点[0:0:0]  </source>
        <translation>   Start[0:0:0]  </translation>
    </message>
    <message>
        <source>设置结束点</source>
        <translation>Set End</translation>
    </message>
    <message>
        <source>  终点[0:0:0]</source>
        <translation>  End[0:0:0]</translation>
    </message>
    <message>
        <source>输入文件:</source>
        <translation>Input file:</translation>
    </message>
    <message>
        <source>光驱:</source>
        <translation>Drive:</translation>
    </message>
    <message>
        <source>标题:</source>
        <translation>Title:</translation>
    </message>
    <message>
        <source>视角:</source>
        <translation>Angle:</translation>
    </message>
    <message>
        <source>开始节:</source>
        <translation>First chapter:</translation>
    </message>
    <message>
        <source>终了节:</source>
        <translation>Last chapter:</translation>
    </message>
    <message>
        <source>高级设置</source>
        <translation>Advanced Settings</translation>
    </message>
    <message>
        <source>New Standard Filters</source>
        <translation>New Standard Filters</translation>
    </message>
    <message>
        <source>New Logo Filter</source>
        <translation>New Logo Filter</translation>
    </message>
    <message>
        <source>New Overlay Text Filter</source>
        <translation>New Overlay Text Filter</translation>
    </message>
    <message>
        <source>New Subtitle Filter</source>
        <translation>New Subtitle Filter</translation>
    </message>
    <message>
        <source>New Filter</source>
        <translation>New Filter</translation>
    </message>
    <message>
        <source>Edit Filter</source>
        <translation>Edit Filter</translation>
    </message>
    <message>
        <source>Delete Filter</source>
        <translation>Delete Filter</translation>
    </message>
    <message>
        <source>不支持的文件格式</source>
        <translation>Unsupported file format</translation>
    </message>
    <message>
        <source>打不开DVD 请弹出光驱关闭光驱重试</source>
        <translation>Cannot open the DVD. Eject the disc, close the drive and try again.</translation>
    </message>
    <message>
        <source>保存路径不能是输入文件。</source>
        <translation>The output file cannot be the input file.</translation>
    </message>
    <message>
        <source>保存路径是一个文件夹，请输入文件名。</source>
        <translation>The output path is a folder. Please enter a file name.</translation>
    </message>
    <message>
        <source>%1 已存在，要覆盖吗？</source>
        <translation>%1 already exists. Overwrite it?</translation>
    </message>
    <message>
        <source>新建滤镜</source>
        <translation>New Filter</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormOptions</name>
    <message>
        <source>设置</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Performance</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>输出文件夹</source>
        <translation>Output folder</translation>
    </message>
    <message>
        <source>完成后右下角提示</source>
        <translation>Show an alert in the corner when a conversion is complete</translation>
    </message>
    <message>
        <source>Automatic(use all CPU(s))</source>
        <translation>Automatic(use all CPU(s))</translation>
    </message>
    <message>
        <source>线程速度</source>
        <translation>Thread priority</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>高</source>
        <translation>High</translation>
    </message>
    <message>
        <source>CPU数</source>
        <translation>CPUs</translation>
    </message>
    <message>
        <source>不限</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>同时转换数</source>
        <translation>Simultaneous conversions</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormShutdown</name>
    <message>
        <source>关机</source>
        <translation>Shut Down</translation>
    </message>
    <message>
        <source>所有转换已经完成。</source>
        <translation>All conversions are complete.</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>立即关机</source>
        <translation>Shut Down Now</translation>
    </message>
    <message>
        <source>%1 秒后关机</source>
        <translation>Shutting down in %1 seconds</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormStdFilter</name>
    <message>
        <source>Vertical Flip</source>
        <translation>Vertical Flip</translation>
    </message>
    <message>
        <source>Horizontal Flip</source>
        <translation>Horizontal Flip</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <source>Negate</source>
        <translation>Negate</translation>
    </message>
    <message>
        <source>Draw Box</source>
        <translation>Draw Box</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Degrees</source>
        <translation>Degrees</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Width</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Height</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Color</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormSubtitleFilter</name>
    <message>
        <source>字幕</source>
        <translation>Subtitles</translation>
    </message>
    <message>
        <source>文件路径</source>
        <translation>Subtitle file</translation>
    </message>
    <message>
        <source>字体路径</source>
        <translation>Font file</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>字体颜色</source>
        <translation>Font color</translation>
    </message>
    <message>
        <source>代码页</source>
        <translation>Code page</translation>
    </message>
    <message>
        <source>字幕文件不是UTF-8编码，请在“代码页”中选择它的编码。</source>
        <translation>The subtitle file is not UTF-8. Choose its encoding under “Code page”.</translation>
    </message>
    <message>
        <source>代码页 %1 不能读取这个字幕文件。</source>
        <translation>Code page %1 cannot read this subtitle file.</translation>
    </message>
    <message>
        <source>字幕文件不是UTF-8编码，已选择代码页 %1。</source>
        <translation>The subtitle file is not UTF-8; code page %1 was chosen.</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFormTextFilter</name>
    <message>
        <source>文字水印</source>
        <translation>Text Watermark</translation>
    </message>
    <message>
        <source>字体文件</source>
        <translation>Font file</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>放弃</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>在右侧
输入文字</source>
        <translation>Enter the text
on the right</translation>
    </message>
    <message>
        <source>字体颜色</source>
        <translation>Font color</translation>
    </message>
    <message>
        <source>字体大小</source>
        <translation>Font size</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFramePreview</name>
    <message>
        <source>时间范围设置</source>
        <translation>Time Range</translation>
    </message>
    <message>
        <source>预览</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>开始点</source>
        <translation>Start Point</translation>
    </message>
    <message>
        <source>起点</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>设置剪切用开始点</source>
        <translation>Set where the cut starts</translation>
    </message>
    <message>
        <source>结束点</source>
        <translation>End Point</translation>
    </message>
    <message>
        <source>终点</source>
        <translation>End</translation>
    </message>
    <message>
        <source>设置剪切用结束点</source>
        <translation>Set where the cut ends</translation>
    </message>
    <message>
        <source>起点[00:00:00]</source>
        <translation>Start[00:00:00]</translation>
    </message>
    <message>
        <source> 终点[00:00:00]</source>
        <translation> End[00:00:00]</translation>
    </message>
    <message>
        <source>打不开 %1!</source>
        <translation>Cannot open %1!</translation>
    </message>
    <message>
        <source>起点[%1]</source>
        <translation>Start[%1]</translation>
    </message>
    <message>
        <source>终点[%1]</source>
        <translation>End[%1]</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>进度: %1 总时长: %2</source>
        <translation>Position: %1 Duration: %2</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFrameProfile</name>
    <message>
        <source>格式描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>格式后缀</source>
        <translation>Extension</translation>
    </message>
    <message>
        <source>文件格式</source>
        <translation>File Format</translation>
    </message>
    <message>
        <source>音频设置</source>
        <translation>Audio Settings</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>音频编码器</source>
        <translation>Audio codec</translation>
    </message>
    <message>
        <source>声道</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>音频码率(kbps)</source>
        <translation>Audio bitrate (kbps)</translation>
    </message>
    <message>
        <source>视频设置</source>
        <translation>Video Settings</translation>
    </message>
    <message>
        <source>屏幕尺寸</source>
        <translation>Frame size</translation>
    </message>
    <message>
        <source>视频编码器</source>
        <translation>Video codec</translation>
    </message>
    <message>
        <source>帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>视频码率(kbps)</source>
        <translation>Video bitrate (kbps)</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TFrameVideoInfo</name>
    <message>
        <source>视频信息</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>视频编码器</source>
        <translation>Video codec</translation>
    </message>
    <message>
        <source>屏幕尺寸</source>
        <translation>Frame size</translation>
    </message>
    <message>
        <source>帧率</source>
        <translation>Frame rate</translation>
    </message>
    <message>
        <source>视频码率(kbps)</source>
        <translation>Video bitrate (kbps)</translation>
    </message>
    <message>
        <source>音频信息</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>音频编码器</source>
        <translation>Audio codec</translation>
    </message>
    <message>
        <source>声道</source>
        <translation>Channels</translation>
    </message>
    <message>
        <source>采样率</source>
        <translation>Sample rate</translation>
    </message>
    <message>
        <source>音频码率(kbps)</source>
        <translation>Audio bitrate (kbps)</translation>
    </message>
</context>
<context>
    <name>zembra::ui::TdmGlobal</name>
    <message>
        <source>%1 已存在，要覆盖吗？</source>
        <translation>%1 already exists. Overwrite it?</translation>
    </message>
    <message>
        <source>%1 等 %2 个编号图片已存在，要全部替换吗？</source>
        <translation>%2 numbered pictures of this name, %1 among them, already exist. Replace them all?</translation>
    </message>
    <message>
        <source>添加任务</source>
        <translation>Add Task</translation>
    </message>
    <message>
        <source>开始转换文件的第一步</source>
        <translation>The first step to convert a file</translation>
    </message>
    <message>
        <source>开始转换</source>
        <translation>Start Conversion</translation>
    </message>
    <message>
        <source>转换</source>
        <translation>Convert</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>完成后关机</source>
        <translation>Shut Down When Done</translation>
    </message>
    <message>
        <source>详细设置</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>关于Zembra...</source>
        <translation>About Zembra...</translation>
    </message>
    <message>
        <source>Zembra官网</source>
        <translation>Zembra Home Page</translation>
    </message>
    <message>
        <source>Bug Report</source>
        <translation>Bug Report</translation>
    </message>
    <message>
        <source>删除任务(&amp;d)</source>
        <translation>&amp;Delete Task</translation>
    </message>
    <message>
        <source>打开原文件</source>
        <translation>Open Source File</translation>
    </message>
    <message>
        <source>打开已经转换完成的文件</source>
        <translation>Open Converted File</translation>
    </message>
    <message>
        <source>打开已完成文件夹</source>
        <translation>Open Output Folder</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>新建分类</source>
        <translation>New Category</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>属性</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>清除LOG记录</source>
        <translation>Clear Log</translation>
    </message>
</context>
</TS>
