<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>Application</name>
    <message>
        <source>Zembra免费视频格式转换器</source>
        <translation>Zembra Free Video Converter</translation>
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
    <name>Wizard</name>
    <message>
        <source>转换向导尚未完成，暂时不能添加任务。</source>
        <translation>The conversion wizard is not finished yet; tasks cannot be added for now.</translation>
    </message>
    <message>
        <source>添加任务</source>
        <translation>Add Task</translation>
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
        <translation>%1 does not exists.</translation>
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
    <name>zembra::ui::TdmGlobal</name>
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
